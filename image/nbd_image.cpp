#include "image/nbd_image.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "image/nbd_library.h"
#include "image/qemu_tools.h"
#include "platform/child_process.h"
#include "platform/process.h"

namespace image {
namespace {

constexpr const char* kDaemon = "qemu-nbd";
// How long the daemon may take to write its last metadata and end after the
// connection closes, before it is killed.
constexpr int kDaemonEndMilliseconds = 30000;
constexpr size_t kMaxLogBytes = 8192;
constexpr int kDaemonGoneMilliseconds = 1000;

// The folder the socket and the daemon's messages live in while it starts:
// the user's runtime folder, else /tmp; mkdtemp makes it mode 0700.
std::string make_private_folder(std::string& error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string base = runtime && runtime[0] == '/' ? runtime : "/tmp";
  struct stat st {};
  if (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) base = "/tmp";
  std::string folder = base + "/zurar-nbd-XXXXXX";
  if (!::mkdtemp(folder.data())) {
    error = "cannot make a private folder in " + base + ": " + std::strerror(errno);
    return "";
  }
  return folder;
}

// A listening Unix socket at `path`, or an invalid fd with errno set.
plat::UniqueFd listen_at(const std::string& path) {
  plat::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fd;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return plat::UniqueFd();
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd.get(), 1) != 0)
    return plat::UniqueFd();
  return fd;
}

// A Unix socket connected to the one listening at `path`; the connection
// waits there until the listener takes it.
plat::UniqueFd connect_to(const std::string& path) {
  plat::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fd;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return plat::UniqueFd();
  return fd;
}

std::string read_log(int fd) {
  std::string text(kMaxLogBytes, '\0');
  ssize_t n = ::pread(fd, text.data(), text.size(), 0);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

// Waits for the daemon's handshake, for kToolMilliseconds at most.
bool handshake(const NbdLibrary& lib, nbd_handle* nbd) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kToolMilliseconds);
  while (lib.aio_is_connecting(nbd) == 1) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || lib.poll(nbd, static_cast<int>(left.count())) < 0) return false;
  }
  return lib.aio_is_ready(nbd) == 1;
}

// QEMU's own check of the container's metadata: a truncated or damaged
// image opens without complaint, and writes into it could make it worse.
// Leaked clusters (status 3) waste space only; a format without a check
// (status 63) is taken as it is.
bool check_image(const std::string& path, ImageFormat format, const std::string& options,
                 std::string& error) {
  constexpr int kClean = 0, kLeaksOnly = 3, kNoCheck = 63, kCorrupt = 2;
  std::string said;
  const int status =
      run_qemu_tool({"qemu-img", "check", "-q", "--image-opts", options}, said, error);
  if (status == kClean || status == kLeaksOnly || status == kNoCheck) return true;
  if (status < 0) {
    error = path + ": a " + format_name(format) + " image " + error;
  } else if (status == kCorrupt) {
    error = path + ": the " + format_name(format) +
            " image is damaged: qemu-img check finds errors in it (repair a copy with qemu-img "
            "check -r all)";
  } else {
    error = qemu_open_failure(path, format_name(format), said, error);
  }
  return false;
}

// The daemon's socket, already connected to, and the file its messages go
// to, both opened in a private folder that is gone again before the daemon
// starts: nothing is left behind when the run is killed at any moment, and
// a daemon that misses its parent-death signal still ends, as the
// connection waiting for it closes with the run.
bool make_rendezvous(plat::UniqueFd& log, plat::UniqueFd& listening, plat::UniqueFd& client,
                     std::string& error) {
  const std::string folder = make_private_folder(error);
  if (folder.empty()) return false;
  const std::string socket_path = folder + "/nbd.sock";
  const std::string log_path = folder + "/daemon.log";
  // A file without a name where the file system can make one: nothing to
  // remove should the run be killed right here.
  log = plat::UniqueFd(::open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600));
  if (!log) {
    log = plat::UniqueFd(::open(log_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    const int open_errno = errno;
    ::unlink(log_path.c_str());
    errno = open_errno;
  }
  const int log_errno = errno;
  listening = listen_at(socket_path);
  if (listening) client = connect_to(socket_path);
  const int socket_errno = errno;
  ::unlink(socket_path.c_str());
  ::rmdir(folder.c_str());
  if (!log || !listening || !client) {
    error = std::string("cannot make the socket for ") + kDaemon + ": " +
            std::strerror(!log ? log_errno : socket_errno);
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<NbdBlockStore> NbdBlockStore::start(const std::string& path, ImageFormat format,
                                                    bool read_only, std::string& error) {
  const NbdLibrary* lib = nbd_library(error);
  if (!lib) {
    error = path + ": a " + format_name(format) + " image " + error;
    return nullptr;
  }
  const std::string daemon = plat::find_program(kDaemon);
  if (daemon.empty()) {
    error = path + ": a " + format_name(format) + " image " + missing_program_text(kDaemon);
    return nullptr;
  }
  const std::string options = qemu_image_options(path, format);
  if (!check_image(path, format, options, error)) return nullptr;

  std::unique_ptr<NbdBlockStore> s(new NbdBlockStore(*lib));
  s->path_ = path;
  s->read_only_ = read_only;
  // The run does not end by a signal from here until the watcher stands:
  // the private folder is made and removed in between, and qemu-nbd loses a
  // SIGTERM (its parent-death signal) that comes before it serves, and a
  // client gone before the handshake does not end it, which the watcher
  // sees to. The handshake itself waits with signals free, bounded.
  std::optional<plat::WriteGuard> starting(std::in_place);
  plat::UniqueFd listening, client;
  if (!make_rendezvous(s->log_, listening, client, error)) {
    error = path + ": " + error;
    return nullptr;
  }
  std::vector<std::string> argv = {daemon, "--image-opts", "--cache=writeback"};
  if (read_only) argv.push_back("--read-only");
  argv.push_back(options);
  ChildSetup setup;
  setup.stderr_fd = s->log_.get();
  setup.listen_fd = listening.get();
  s->pid_ = start_child(argv, setup);
  const int start_errno = errno;
  // Only the daemon holds the listening socket now: should it end before
  // it answers, the connection fails instead of waiting.
  listening.reset();
  if (s->pid_ < 0) {
    error = path + ": cannot start " + kDaemon + ": " + std::strerror(start_errno);
    return nullptr;
  }
  s->watcher_ = DaemonWatcher(s->pid_);
  starting.reset();

  s->nbd_ = lib->create();
  // Which blocks the container holds at all (a daemon that cannot say
  // serves the image the same, every block taken as data).
  if (s->nbd_) lib->add_meta_context(s->nbd_, LIBNBD_CONTEXT_BASE_ALLOCATION);
  const bool handed = s->nbd_ && lib->aio_connect_socket(s->nbd_, client.get()) == 0;
  if (handed) client.release();  // libnbd's now
  const bool connected = handed && handshake(*lib, s->nbd_);
  if (connected) {
    int64_t size = lib->get_size(s->nbd_);
    if (size >= 0) {
      s->size_ = static_cast<uint64_t>(size);
      s->allocation_ = lib->can_meta_context(s->nbd_, LIBNBD_CONTEXT_BASE_ALLOCATION) == 1;
      s->read_only_ = read_only || lib->is_read_only(s->nbd_) == 1;
      return s;
    }
  }
  // The daemon ends by itself when it cannot serve the image; one that
  // has not answered in time is stopped.
  const bool answered = !handed || lib->aio_is_connecting(s->nbd_) != 1;
  int status = wait_child(s->pid_, answered ? kDaemonEndMilliseconds : 0);
  s->pid_ = -1;
  error = qemu_open_failure(
      path, format_name(format), read_log(s->log_.get()),
      std::string(kDaemon) +
          (answered ? " " + child_end_text(status)
                    : " did not answer within " + std::to_string(kToolMilliseconds / 1000) +
                          " s and was stopped"));
  return nullptr;
}

NbdBlockStore::~NbdBlockStore() {
  if (nbd_) {
    send_batch();
    settle();
    lib_.shutdown(nbd_, 0);
    lib_.close(nbd_);
  }
  // The image is the daemon's until it has ended: only then may another
  // program (or the next run) open it.
  if (pid_ > 0) wait_child(pid_, kDaemonEndMilliseconds);
}

std::string NbdBlockStore::fault() const {
  std::lock_guard l(m_);
  return fault_;
}

bool NbdBlockStore::failed() {
  const int saved = lib_.get_errno() ? lib_.get_errno() : EIO;
  std::lock_guard l(m_);
  // A daemon whose connection broke is ending: it is waited for (once, a
  // moment at most), so that the message can say how it ended.
  if (fault_.empty() && pid_ > 0 && !looked_for_end_) {
    looked_for_end_ = true;
    int status = 0;
    const timespec pause{0, 1'000'000};
    for (int waited = 0; waited < kDaemonGoneMilliseconds; ++waited) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        std::string cause = qemu_cause(read_log(log_.get()));
        fault_ = std::string(kDaemon) + " " + child_end_text(status) +
                 (cause.empty() ? "" : ": " + cause);
        break;
      }
      if (lib_.aio_is_closed(nbd_) == 0 && lib_.aio_is_dead(nbd_) == 0) break;  // still serving
      ::nanosleep(&pause, nullptr);
    }
  }
  errno = saved;
  return false;
}

bool NbdBlockStore::settle() {
  while (!in_flight_.empty()) {
    const auto cookie = static_cast<uint64_t>(in_flight_.front().cookie);
    const int done = lib_.aio_command_completed(nbd_, cookie);
    if (done == 0) {
      if (lib_.poll(nbd_, -1) < 0) {
        // The connection is gone: no reply will come.
        write_error_ = lib_.get_errno() ? lib_.get_errno() : EIO;
        in_flight_.clear();
      }
      continue;
    }
    if (done < 0 && write_error_ == 0) write_error_ = lib_.get_errno() ? lib_.get_errno() : EIO;
    in_flight_.pop_front();
  }
  if (write_error_ == 0) return true;
  failed();
  errno = write_error_;
  return false;
}

bool NbdBlockStore::send_batch() {
  if (held_.empty()) return true;
  if (!settle()) return false;
  std::map<uint64_t, Block> batch = std::move(held_);
  held_.clear();
  for (auto it = batch.begin(); it != batch.end();) {
    const uint64_t first = it->first;
    std::vector<uint8_t> data;
    for (uint64_t next = first; it != batch.end() && it->first == next; ++it, ++next)
      data.insert(data.end(), it->second.begin(), it->second.end());
    const int64_t cookie =
        lib_.aio_pwrite(nbd_, data.data(), data.size(), first * kBlockSize, NBD_NULL_COMPLETION, 0);
    if (cookie < 0) {
      failed();
      write_error_ = errno;
      return false;
    }
    in_flight_.push_back({cookie, std::move(data)});
  }
  return true;
}

void NbdBlockStore::keep(uint64_t lba, const uint8_t* data) {
  if (kept_.size() >= kNbdKeptBlocks && !kept_.contains(lba)) kept_.clear();
  std::copy(data, data + kBlockSize, kept_[lba].begin());
}

// Asks block status about the span of kNbdStatusBlocks holding `lba` (once
// a span), then says whether [lba, lba + count) lies in one run of zeros.
bool NbdBlockStore::reads_as_zeros(uint64_t lba, uint32_t count) {
  if (!allocation_) return false;
  const uint64_t span = lba / kNbdStatusBlocks * kNbdStatusBlocks;
  if (status_asked_.insert(span).second) {
    const uint32_t n =
        static_cast<uint32_t>(std::min<uint64_t>(kNbdStatusBlocks, size_ / kBlockSize - span));
    const std::vector<bool> data = blocks_with_data(span, n);
    for (uint32_t i = 0; i < n;) {
      if (data[i]) {
        ++i;
        continue;
      }
      uint32_t end = i + 1;
      while (end < n && !data[end]) ++end;
      zeros_[span + i] = span + end;
      i = end;
    }
  }
  auto it = zeros_.upper_bound(lba);
  if (it == zeros_.begin()) return false;
  --it;
  return lba >= it->first && lba + count <= it->second;
}

void NbdBlockStore::forget_zeros(uint64_t lba) {
  auto it = zeros_.upper_bound(lba);
  if (it == zeros_.begin()) return;
  --it;
  const auto [first, end] = *it;
  if (lba >= end) return;
  zeros_.erase(it);
  if (first < lba) zeros_[first] = lba;
  if (lba + 1 < end) zeros_[lba + 1] = end;
}

bool NbdBlockStore::read(uint64_t lba, std::span<uint8_t> out) {
  const auto count = static_cast<uint32_t>(out.size() / kBlockSize);
  if (count == 1) {
    if (auto it = kept_.find(lba); it != kept_.end()) {
      std::copy(it->second.begin(), it->second.end(), out.begin());
      return true;
    }
  }
  if (reads_as_zeros(lba, count)) {
    std::fill(out.begin(), out.end(), uint8_t{0});
    return true;
  }
  const uint64_t blocks = size_ / kBlockSize;
  const uint32_t span =
      count == 1 ? static_cast<uint32_t>(std::min<uint64_t>(kNbdReadAheadBlocks, blocks - lba))
                 : count;
  std::vector<uint8_t> data(size_t{span} * kBlockSize);
  // Replies may come in any order: a read waits for the writes in flight.
  if (!settle()) return false;
  if (lib_.pread(nbd_, data.data(), data.size(), lba * kBlockSize, 0) != 0) return failed();
  // What is held is newer than what the image holds.
  for (auto it = held_.lower_bound(lba); it != held_.end() && it->first < lba + span; ++it)
    std::copy(it->second.begin(), it->second.end(), data.data() + (it->first - lba) * kBlockSize);
  for (uint32_t i = 0; i < span; ++i) keep(lba + i, data.data() + size_t{i} * kBlockSize);
  std::copy_n(data.begin(), out.size(), out.begin());
  return true;
}

bool NbdBlockStore::write(uint64_t lba, std::span<const uint8_t> in) {
  for (size_t at = 0; at < in.size(); at += kBlockSize)
    if (!hold(lba + at / kBlockSize, in.data() + at)) return false;
  return true;
}

bool NbdBlockStore::hold(uint64_t lba, const uint8_t* in) {
  if (write_error_ != 0) return settle();
  std::copy(in, in + kBlockSize, held_[lba].begin());
  keep(lba, in);
  forget_zeros(lba);
  return held_.size() < kNbdBatchBlocks || send_batch();
}

bool NbdBlockStore::flush() {
  if (!send_batch() || !settle()) return false;
  if (lib_.flush(nbd_, 0) != 0) return failed();
  return true;
}

namespace {

// Marks in `data` (one flag a block from `first`) the blocks an NBD
// base:allocation reply does not say read as zeros.
struct AllocationReply {
  uint64_t first;  // block of data[0]
  std::vector<bool>* data;
  uint64_t covered = 0;  // blocks from `first` the replies have covered
};

int take_extents(void* user, const char* context, uint64_t offset, uint32_t* entries, size_t n,
                 int*) {
  auto& r = *static_cast<AllocationReply*>(user);
  if (std::strcmp(context, LIBNBD_CONTEXT_BASE_ALLOCATION) != 0) return 0;
  const uint64_t blocks = r.data->size();
  uint64_t at = offset;
  for (size_t i = 0; i + 1 < n; i += 2) {
    const uint64_t length = entries[i];
    const bool zero = (entries[i + 1] & LIBNBD_STATE_ZERO) != 0;
    // Only whole blocks that read as zeros are left out.
    const uint64_t from = (at + kBlockSize - 1) / kBlockSize, to = (at + length) / kBlockSize;
    for (uint64_t b = std::max(from, r.first); zero && b < to && b < r.first + blocks; ++b)
      (*r.data)[b - r.first] = false;
    at += length;
  }
  r.covered = std::max(r.covered, std::min(at / kBlockSize, r.first + blocks) - r.first);
  return 0;
}

}  // namespace

std::vector<bool> NbdBlockStore::blocks_with_data(uint64_t first, uint32_t count) {
  // What the container keeps unallocated reads as zeros: the daemon says
  // which, for the whole span at once, so that none of it is read.
  std::vector<bool> data(count, true);
  if (!allocation_ || !settle()) return data;  // replies come in order of their own
  AllocationReply reply{first, &data};
  while (reply.covered < count) {
    const uint64_t from = first + reply.covered;
    const uint64_t before = reply.covered;
    if (lib_.block_status(nbd_, (count - reply.covered) * kBlockSize, from * kBlockSize,
                          nbd_extent_callback{take_extents, &reply, nullptr}, 0) != 0 ||
        reply.covered == before) {
      std::fill(data.begin(), data.end(), true);  // not known after all: read it all
      return data;
    }
  }
  // What is held is newer than what the daemon has.
  for (auto it = held_.lower_bound(first); it != held_.end() && it->first < first + count; ++it)
    data[it->first - first] = true;
  return data;
}

}  // namespace image
