#include "image/undo_journal.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "image/file_io.h"
#include "image/undo_file.h"

namespace image {
namespace {

std::string why(int err) { return std::strerror(err); }

// A readable part of the image's file name for the folder name.
std::string name_part(const std::string& real_path) {
  std::string base = real_path.substr(real_path.find_last_of('/') + 1);
  std::string out;
  for (char c : base) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '_' || c == '-';
    out += plain ? c : '_';
    if (out.size() >= 48) break;
  }
  return out.empty() ? "image" : out;
}

// FNV-1a, 64 bits: folder names only need to tell real paths apart; the
// journal's header holds the whole path, checked on reading.
uint64_t path_hash(const std::string& s) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001B3ull;
  }
  return h;
}

// The suffix of a journal whose header is still being written.
constexpr const char* kNewSuffix = ".new";

// "20261216T154012.123456789Z-4242.journal": sorts in the order runs began.
// The date in UTC from the calendar's own arithmetic (std::chrono), not
// gmtime_r, whose first call reads the time zone file the name never needs.
std::string run_file_name(int64_t ns, pid_t pid) {
  using namespace std::chrono;
  const sys_time<nanoseconds> t{nanoseconds(ns)};
  const sys_days day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> clock{floor<seconds>(t - day)};
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02lld.%09lldZ-%d",
                static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()),
                static_cast<long long>(clock.seconds().count()),
                static_cast<long long>(ns % 1000000000), static_cast<int>(pid));
  return std::string(text) + kUndoJournalSuffix;
}

bool all_zero(const uint8_t* p, size_t n) {
  return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

// Keeps the newest kUndoRunsKept runs in `folder`.
void prune(const std::string& folder) {
  std::vector<std::string> runs;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::string name = entry.path().filename().string();
    if (name.ends_with(kUndoJournalSuffix) || name.ends_with(kUndoUndoneSuffix))
      runs.push_back(name);
    // A journal still being made by a run that was killed (the image's lock
    // keeps every other run of this image away now).
    if (name.ends_with(kNewSuffix)) ::unlink(entry.path().c_str());
  }
  if (runs.size() <= kUndoRunsKept) return;
  std::sort(runs.begin(), runs.end());
  for (size_t i = 0; i + kUndoRunsKept < runs.size(); ++i)
    ::unlink((folder + "/" + runs[i]).c_str());
}

}  // namespace

std::string default_undo_folder() {
  return user_folder("XDG_STATE_HOME", ".local/state", "zurar/undo");
}

std::string image_journal_folder(const std::string& undo_folder, const std::string& real_path) {
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx",
                static_cast<unsigned long long>(path_hash(real_path)));
  return undo_folder + "/" + name_part(real_path) + "-" + hash;
}

std::string image_real_path(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string out(real);
  std::free(real);
  return out;
}

UndoJournal::UndoJournal(std::string folder, std::string real_path, uint64_t blocks)
    : folder_(std::move(folder)), real_path_(std::move(real_path)), blocks_(blocks) {}

UndoJournal::~UndoJournal() { close(); }

bool UndoJournal::fail(const std::string& what) {
  error_ = (file_.empty() ? folder_ : file_) + ": " + what;
  return false;
}

bool UndoJournal::create_file() {
  if (!error_.empty()) return false;  // tried once and failed: the run says so each time
  if (!make_private_folders(folder_, error_)) return false;
  folders_made_ = true;
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  file_ = folder_ + "/" + run_file_name(ns, ::getpid());
  // The journal takes its name only once its header and first records are
  // whole and durable (take_name): a run killed or cut off while making it
  // leaves a ".new" file that no undo reads (the next run's prune removes
  // it), never a damaged journal that would stand in the way of undoing
  // the runs before it.
  const std::string made = file_ + kNewSuffix;
  plat::UniqueFd fd(::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd) return fail("cannot create the undo journal: " + why(errno));
  std::vector<uint8_t> header =
      undo_file::encode_header(real_path_, blocks_, ns, static_cast<uint32_t>(::getpid()));
  if (!pwrite_all(fd.get(), header.data(), header.size(), 0)) {
    fail("cannot write: " + why(errno));
    ::unlink(made.c_str());
    return false;
  }
  end_ = header.size();
  fd_ = std::move(fd);
  return true;
}

bool UndoJournal::take_name() {
  const std::string made = file_ + kNewSuffix;
  if (::rename(made.c_str(), file_.c_str()) != 0) {
    fail("cannot write: " + why(errno));
    ::unlink(made.c_str());
    fd_.reset();
    return false;
  }
  // The file's name must survive a power failure as well as its contents,
  // before the first block it can put back is written.
  sync_folder(folder_);
  named_ = true;
  return true;
}

const UndoJournal::Extent* UndoJournal::find(uint64_t lba) const {
  auto it = extents_.upper_bound(lba);
  if (it == extents_.begin()) return nullptr;
  --it;
  return lba < it->second.first + it->second.count ? &it->second : nullptr;
}

UndoJournal::Extent* UndoJournal::find(uint64_t lba) {
  return const_cast<Extent*>(std::as_const(*this).find(lba));
}

bool UndoJournal::saved_as_zeros(uint64_t lba) const {
  const Extent* e = find(lba);
  if (!e || !e->zeros[lba - e->first]) return false;
  // Both slot words unused: the run has not written the block (a write
  // notes its checksum before it goes to the image).
  const uint64_t* slot = e->slots + 2 * (lba - e->first);
  return std::atomic_ref<const uint64_t>(slot[0]).load(std::memory_order_relaxed) == 0 &&
         std::atomic_ref<const uint64_t>(slot[1]).load(std::memory_order_relaxed) == 0;
}

uint64_t UndoJournal::extent_end(uint64_t lba) const {
  uint64_t end = std::min(lba + kUndoExtentBlocks, blocks_);
  if (auto next = extents_.upper_bound(lba); next != extents_.end())
    end = std::min(end, next->first);
  return end;
}

// Appends the old contents of [first, first + count) as an extent record,
// with `first_word` in the first block's slot (0: none), to `out`; the size
// of its slot pages in `slot_bytes`.
bool UndoJournal::encode_extent(uint64_t first, uint32_t count, uint64_t first_word,
                                BlockStore& image, std::vector<uint8_t>& out, size_t& slot_bytes,
                                std::vector<bool>& zeros) {
  const std::vector<bool> maybe_data = image.blocks_with_data(first, count);
  undo_file::ExtentImage rec(first, count);
  zeros.assign(count, true);
  std::vector<uint8_t> old;
  // Each run of blocks that may hold data is read in one go.
  for (uint32_t i = 0; i < count;) {
    if (!maybe_data[i]) {
      ++i;
      continue;
    }
    uint32_t run = 1;
    while (i + run < count && maybe_data[i + run]) ++run;
    old.resize(size_t{run} * kBlockSize);
    if (!image.read(first + i, old))
      return fail("cannot read blocks " + std::to_string(first + i) + " to " +
                  std::to_string(first + i + run - 1) + " of the image: " + why(errno));
    for (uint32_t k = 0; k < run; ++k) {
      const uint8_t* block = old.data() + size_t{k} * kBlockSize;
      if (!all_zero(block, kBlockSize)) {
        rec.store(i + k, block);
        zeros[i + k] = false;
      }
    }
    i += run;
  }
  if (first_word != 0) rec.set_slot(0, first_word, 0);
  std::vector<uint8_t> bytes = rec.encode();
  out.insert(out.end(), bytes.begin(), bytes.end());
  slot_bytes = rec.slot_bytes();
  return true;
}

bool UndoJournal::save_extent(uint64_t lba, uint64_t first_word, BlockStore& image) {
  // Every run that writes ends with the table in block 0 written: its old
  // contents go out with the first extent saved, so that its write later
  // needs no flush of its own.
  struct Record {
    uint64_t first;
    uint32_t count;
    size_t at;  // offset in `bytes`
    size_t slot_bytes;
    std::vector<bool> zeros;
  };
  std::vector<Record> records;
  std::vector<uint8_t> bytes;
  if (lba != 0 && !find(0)) {
    records.push_back({0, 1, bytes.size(), 0, {}});
    Record& r = records.back();
    if (!encode_extent(0, 1, 0, image, bytes, r.slot_bytes, r.zeros)) return false;
  }
  const uint32_t count = static_cast<uint32_t>(extent_end(lba) - lba);
  records.push_back({lba, count, bytes.size(), 0, {}});
  Record& r = records.back();
  if (!encode_extent(lba, count, first_word, image, bytes, r.slot_bytes, r.zeros)) return false;
  if (!pwrite_all(fd_.get(), bytes.data(), bytes.size(), end_))
    return fail("cannot write: " + why(errno));
  if (::fdatasync(fd_.get()) != 0)
    return fail("cannot make the undo journal durable: " + why(errno));
  for (Record& r : records) {
    void* map = ::mmap(nullptr, r.slot_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.get(),
                       static_cast<off_t>(end_ + r.at + kUndoPage));
    if (map == MAP_FAILED) return fail("cannot map the undo journal: " + why(errno));
    extents_[r.first] =
        Extent{r.first, r.count, static_cast<uint64_t*>(map), r.slot_bytes, std::move(r.zeros)};
  }
  end_ += bytes.size();
  dirty_ = false;  // everything so far went out with the flush above
  return true;
}

void UndoJournal::track(uint64_t lba, std::span<const uint8_t, kBlockSize> data, const Block* now) {
  auto it = written_.find(lba);
  if (it == written_.end()) {
    // The first write of the block in this run: what it holds now is what
    // it held before the run.
    if (!now || written_.size() >= kUndoComparedBlocks) {
      untracked_ = true;
      return;
    }
    const bool zeros = all_zero(now->data(), kBlockSize);
    it = written_.emplace(lba, Written{zeros ? nullptr : std::make_unique<Block>(*now), false})
             .first;
  }
  const Block* old = it->second.old.get();
  const bool differs = old ? !std::equal(data.begin(), data.end(), old->begin())
                           : !all_zero(data.data(), kBlockSize);
  if (differs != it->second.differs) differs ? ++differing_ : --differing_;
  it->second.differs = differs;
}

bool UndoJournal::before_write(uint64_t lba, std::span<const uint8_t, kBlockSize> data,
                               uint32_t sum, const Block* now, BlockStore& image) {
  if (closed_ || ended_) return fail("the undo journal is closed");
  if (lba >= blocks_) return fail("block " + std::to_string(lba) + " is beyond the image");
  // Made at the run's first write: a run that only looks makes no file.
  if (!fd_ && !create_file()) return false;
  Extent* e = find(lba);
  if (!e) {
    // The header and the first records are made durable by one flush.
    if (!save_extent(lba, undo_slot_word(sum, 1), image) || (!named_ && !take_name())) return false;
    track(lba, data, now);
    return true;
  }
  uint64_t* slot = e->slots + 2 * (lba - e->first);
  std::atomic_ref<uint64_t> w0(slot[0]), w1(slot[1]);
  const uint64_t a = w0.load(std::memory_order_relaxed), b = w1.load(std::memory_order_relaxed);
  const uint32_t na = undo_file::slot_number(a), nb = undo_file::slot_number(b);
  // The older word (or an unused one) takes the new checksum, in one store.
  std::atomic_ref<uint64_t>& older = na <= nb ? w0 : w1;
  older.store(undo_slot_word(sum, std::max(na, nb) + 1), std::memory_order_relaxed);
  dirty_ = true;
  track(lba, data, now);
  return true;
}

bool UndoJournal::sync() {
  if (!dirty_ || !fd_) return true;
  if (::fdatasync(fd_.get()) != 0)
    return fail("cannot make the undo journal durable: " + why(errno));
  dirty_ = false;
  return true;
}

bool UndoJournal::write_end() {
  std::vector<uint8_t> record = undo_file::encode_end();
  if (!pwrite_all(fd_.get(), record.data(), record.size(), end_) || ::fdatasync(fd_.get()) != 0)
    return fail("cannot close the undo journal: " + why(errno));
  ended_ = true;
  dirty_ = false;
  return true;
}

bool UndoJournal::end() {
  // A journal that may yet be removed (see close) waits for the image.
  if (ended_ || closed_ || !fd_ || !named_ || extents_.empty() || unchanged()) return true;
  return write_end();
}

bool UndoJournal::close(bool image_durable) {
  if (closed_) return true;
  closed_ = true;
  bool ok = true;
  // Nothing written, or everything written back as it was: no run to undo.
  // The image must be durable for that: a block durably holding what the
  // run wrote, with its old contents put back only in the page cache, still
  // needs the journal after a power failure.
  if (fd_ && !named_) {
    // Its first records never became durable, so no block was written.
    ::unlink((file_ + kNewSuffix).c_str());
    file_.clear();
  } else if (fd_ && !ended_ && (extents_.empty() || (image_durable && unchanged()))) {
    ::unlink(file_.c_str());
    file_.clear();
  } else if (fd_ && !ended_) {
    ok = write_end();
  }
  for (auto& [first, e] : extents_) ::munmap(e.slots, e.map_bytes);
  extents_.clear();
  written_.clear();
  // Pruned once this run's journal is kept or gone: one removed above
  // pushes no older run out of the kept ones.
  if (fd_) prune(folder_);
  // A run that leaves no journal leaves no folder either, unless earlier
  // runs of the image have theirs there (rmdir takes only an empty one).
  if (file_.empty() && folders_made_) ::rmdir(folder_.c_str());
  fd_.reset();
  return ok;
}

}  // namespace image
