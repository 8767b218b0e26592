#include "image/disk_image.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "image/file_io.h"
#include "image/image_lock.h"
#include "image/nbd_image.h"
#include "image/undo_journal.h"
#include "platform/crc32.h"
#include "platform/process.h"

namespace image {
namespace {

std::string why(int err) { return std::strerror(err); }

// The size of an open regular file or block device, or false with errno set.
bool file_bytes(int fd, const struct stat& st, uint64_t& bytes) {
  if (!S_ISBLK(st.st_mode)) {
    bytes = static_cast<uint64_t>(st.st_size);
    return true;
  }
  return ::ioctl(fd, BLKGETSIZE64, &bytes) == 0;
}

// The kernel opens a read-only block device (losetup --read-only, blockdev
// --setro) for writing all the same, and then refuses each write.
bool device_read_only(int fd) {
  int read_only = 0;
  return ::ioctl(fd, BLKROGET, &read_only) == 0 && read_only != 0;
}

// The content says `found`; the user (or, for want of that, the name) says
// otherwise: the image is refused rather than guessed at. Raw is honoured
// whatever the content looks like: a guest can write anything into its own
// disk, a container's header too.
bool format_agrees(const std::string& path, ImageFormat found, std::optional<ImageFormat> forced,
                   std::string& error) {
  if (forced && *forced != found && *forced != ImageFormat::raw) {
    error = found == ImageFormat::raw
                ? path + ": the image is raw, not " + format_name(*forced) +
                      " (its content is in no container format zurar knows)"
                : path + ": the image is " + format_name(found) + ", not " + format_name(*forced) +
                      " (format=" + format_name(*forced) + ")";
    return false;
  }
  const auto named = format_of_extension(path);
  if (!forced && named && found == ImageFormat::raw) {
    error = path + ": the name says " + format_name(*named) + ", but the content is in no image " +
            "format zurar knows (give format=raw to use the file as raw blocks)";
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<DiskImage> DiskImage::open(const std::string& path, const Options& options,
                                           std::string& error) {
  std::unique_ptr<DiskImage> img(new DiskImage());
  img->path_ = path;
  img->read_only_ = options.read_only;
  // An image made here and not taken into use is removed again.
  struct Unmake {
    DiskImage* img;
    ~Unmake() {
      if (img && img->created_) ::unlink(img->path_.c_str());
    }
  } unmake{img.get()};
  if (!img->open_store(options, error)) {
    img->store_.reset();
    return nullptr;
  }
  unmake.img = nullptr;
  uint64_t whole = img->size_bytes_ / kBlockSize;
  if (uint64_t tail = img->size_bytes_ % kBlockSize; tail != 0) {
    img->notices_.push_back(path +
                            ": the size is not a whole number of 512-byte blocks; the last " +
                            std::to_string(tail) + " bytes are not used");
  }
  if (whole > kMaxBlocks) {
    img->notices_.push_back(path + ": larger than 2^32 blocks; only the first 2 TiB are used");
    whole = kMaxBlocks;
  }
  img->blocks_ = whole;
  if (img->read_only_ && options.say_read_only)
    img->notices_.push_back(path + ": read-only" + img->read_only_cause_ +
                            "; the disk is listed but writes to it fail");
  if (!img->read_only_ && !options.undo_folder.empty()) img->start_journal(options.undo_folder);
  return img;
}

bool DiskImage::open_store(const Options& options, std::string& error) {
  struct stat st {};
  if (!open_file(options, error) || !examine(st, error) || !lock(st, error)) return false;
  uint64_t bytes = 0;
  if (!find_format(st, options, bytes, error)) return false;
  if (format_ == ImageFormat::raw) return open_raw(bytes, options, error);
  return open_container(options, error);
}

// Opens the image for writing where it may be written, else for reading;
// a missing one is created when the options give its size.
bool DiskImage::open_file(const Options& options, std::string& error) {
  const std::string& path = path_;
  // A block device is opened exclusively as well, so a mounted one is refused.
  struct stat before {};
  int extra = 0;
  if (::stat(path.c_str(), &before) == 0 && S_ISBLK(before.st_mode)) extra = O_EXCL;

  int fd = ::open(path.c_str(), (read_only_ ? O_RDONLY : O_RDWR) | O_CLOEXEC | extra);
  if (fd < 0 && errno == ENOENT) return create_file(options, error);
  if (fd < 0 && !read_only_ && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | extra);
    if (fd < 0) {
      error = path + ": cannot open the image: " + why(errno);
      return false;
    }
    read_only_ = true;
  } else if (fd < 0) {
    if (errno == EISDIR)
      error = path + ": is a directory, not a disk image";
    else if (errno == EBUSY)
      error = path + ": the device is in use (mounted, or open in another program)";
    else
      error = path + ": cannot open the image: " + why(errno);
    return false;
  }
  fd_ = plat::UniqueFd(fd);
  return true;
}

// A missing image of the options' size, in the format they (or, for want
// of that, the name's extension) ask for.
bool DiskImage::create_file(const Options& options, std::string& error) {
  const std::string& path = path_;
  if (!options.create_bytes) {
    error = path + (options.read_only ? ": no such image"
                                      : ": no such image (give --create SIZE to create it)");
    return false;
  }
  const ImageFormat made =
      options.format.value_or(format_of_extension(path).value_or(ImageFormat::raw));
  int fd = -1;
  if (made != ImageFormat::raw) {
    if (!create_formatted_image(path, made, *options.create_bytes, error)) return false;
    created_ = true;
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  } else {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    created_ = fd >= 0;
  }
  if (fd < 0) {
    error = path + ": cannot create the image: " + why(errno);
    return false;
  }
  fd_ = plat::UniqueFd(fd);
  return true;
}

// What the open file is: a regular file or a block device, nothing else.
bool DiskImage::examine(struct stat& st, std::string& error) {
  const std::string& path = path_;
  if (::fstat(fd_.get(), &st) != 0) {
    error = path + ": cannot examine the image: " + why(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = path + ": is a directory, not a disk image";
    return false;
  }
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    error = path + ": not a disk image (neither a regular file nor a block device)";
    return false;
  }
  return true;
}

// The image's own lock, and the one disk's other name: a file a loop
// device is attached to is refused, a loop device's backing file locked.
bool DiskImage::lock(const struct stat& st, std::string& error) {
  // A block device can be a loop device's backing file as well.
  if (!refuse_if_looped(path_, st, error)) return false;
  if (S_ISBLK(st.st_mode) && device_read_only(fd_.get())) read_only_ = true;
  if (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) return lock_failed(path_, errno, error);
  return !S_ISBLK(st.st_mode) ||
         lock_loop_backing(fd_.get(), path_, read_only_, file_locks_, notices_, error);
}

// The image's size and format, the format as the content says it checked
// against the one the user named.
bool DiskImage::find_format(const struct stat& st, const Options& options, uint64_t& bytes,
                            std::string& error) {
  if (!file_bytes(fd_.get(), st, bytes) || !detect_format(fd_.get(), bytes, format_)) {
    error =
        path_ +
        (S_ISBLK(st.st_mode) ? ": cannot read the device's size: " : ": cannot read the image: ") +
        why(errno);
    return false;
  }
  if (created_ && format_ == ImageFormat::raw) bytes = *options.create_bytes;
  if (!format_agrees(path_, format_, options.format, error)) return false;
  if (options.format == ImageFormat::raw) format_ = ImageFormat::raw;
  return true;
}

bool DiskImage::open_container(const Options& options, std::string& error) {
  const std::string& path = path_;
  if (!take_named_files(options.format.has_value(), error)) return false;
  if (!refuse_looped_files(path, named_files_, error)) return false;
  if (!lock_written_files(path, named_files_, read_only_, file_locks_, error)) return false;
  if (!read_only_ && format_ == ImageFormat::vmdk && vmdk_grains_written_once(fd_.get())) {
    read_only_ = true;
    read_only_cause_ = " (a streamOptimized VMDK, which QEMU does not rewrite)";
  }
  auto nbd = NbdBlockStore::start(path, format_, read_only_, error);
  if (!nbd) return false;
  size_bytes_ = nbd->size_bytes();
  read_only_ = nbd->read_only();
  nbd_ = nbd.get();
  use_store(std::move(nbd), options);
  return true;
}

void DiskImage::use_store(std::unique_ptr<BlockStore> store, const Options& options) {
  store_ = options.layer_store ? options.layer_store(std::move(store)) : std::move(store);
}

bool DiskImage::open_raw(uint64_t bytes, const Options& options, std::string& error) {
  const std::string& path = path_;
  if (int e = lock_whole_file(fd_.get(), read_only_); e != 0) return lock_failed(path, e, error);
  if (created_ && ::ftruncate(fd_.get(), static_cast<off_t>(bytes)) != 0) {
    error = path + ": cannot create the image: " + why(errno);
    return false;
  }
  size_bytes_ = bytes;
  if (size_bytes_ < kBlockSize) {
    error = path + ": the image is smaller than one 512-byte block";
    return false;
  }
  use_store(std::make_unique<RawBlockStore>(fd_.get()), options);
  return true;
}

// A format the user named is trusted with the files it names, a detected
// one is not: those files were never given to zurar.
bool DiskImage::take_named_files(bool format_named, std::string& error) {
  if (format_named) return files_of_chain(path_, format_, named_files_, error);
  if (!files_named_by(path_, format_, named_files_, error)) return false;
  if (named_files_.empty()) return true;
  const std::string f = format_name(format_);
  error = path_ + ": the content is a " + f + " image that names other files (" +
          named_files_text(named_files_) +
          "), which zurar opens only when told to: give format=" + f + " (--format " + f +
          ") to trust the image and the files it names, or format=raw " +
          "(--format raw) to take the file as a plain disk";
  return false;
}

void DiskImage::start_journal(const std::string& undo_folder) {
  const std::string real = image_real_path(path_);
  const std::string folder = image_journal_folder(undo_folder, real);
  std::string error;
  // Made with the journal at the run's first write: a run that only looks
  // leaves the user's folders as they were.
  if (!private_folders_possible(folder, error)) {
    notices_.push_back(path_ + ": no undo journal (" + error +
                       "); what this run changes cannot be undone");
    return;
  }
  journal_ = std::make_unique<UndoJournal>(folder, real, blocks_);
}

DiskImage::~DiskImage() { close(); }

bool DiskImage::close() {
  plat::WriteGuard guard;  // see write()
  return close_held();
}

bool DiskImage::close_held() {
  std::lock_guard l(m_);
  if (!store_ || closed_) return true;
  closed_ = true;
  // The end record says no write of this run is left to note: it goes out
  // with the journal's last slots, before the image's last flush. An undo
  // after a power cut between the two finds each written block holding
  // its old contents or contents the journal knows, as before it.
  const bool ended = !journal_ || journal_->end();
  const bool durable = sync_locked();
  if (journal_ && (!journal_->close(durable) || !ended))
    return failed("the undo journal could not be written: " + journal_->error());
  return durable;
}

std::string DiskImage::daemon_fault() const { return nbd_ ? nbd_->fault() : std::string(); }

pid_t DiskImage::daemon_pid() const { return nbd_ ? nbd_->daemon_pid() : -1; }

std::string DiskImage::journal_error() const {
  std::lock_guard l(m_);
  return journal_ ? journal_->error() : std::string();
}

std::string DiskImage::last_failure() const {
  std::lock_guard l(m_);
  return last_failure_;
}

bool DiskImage::failed(std::string why) {
  // A daemon that ended is the cause of whatever failed after it.
  if (const std::string fault = daemon_fault();
      !fault.empty() && why.find(fault) == std::string::npos)
    why += " (" + fault + ")";
  last_failure_ = std::move(why);
  return false;
}

bool DiskImage::read(uint64_t lba, std::span<uint8_t, kBlockSize> out) {
  std::lock_guard l(m_);
  if (lba >= blocks_) return false;
  return store_->read(lba, out);
}

bool DiskImage::write(uint64_t lba, std::span<const uint8_t, kBlockSize> in) {
  // A termination signal never tears the block. The guard comes before the
  // lock: a write that waits while writes are held holds nothing the
  // signal's take-back (take_back()) needs.
  plat::WriteGuard guard;
  std::lock_guard l(m_);
  // Made only on a failure: a block write is a few microseconds.
  auto not_written = [lba] { return "block " + std::to_string(lba) + " was not written: "; };
  if (closed_) return failed(not_written() + "the image is closed");
  if (lba >= blocks_) return failed(not_written() + "it is beyond the image's end");
  // Where the undo journal found zeros and the run has not written since,
  // the block holds zeros still: no read is needed to compare. Block 0 is
  // always read, as its old contents are kept to put it back. Elsewhere the
  // read stays, also for blocks the run wrote before: should the write
  // fail half done, their contents are put back (put_back_locked).
  Block before{};
  const bool zeros = lba != 0 && journal_ && journal_->saved_as_zeros(lba);
  const bool known = zeros || store_->read(lba, before);
  if (known && std::equal(in.begin(), in.end(), before.begin())) {
    ++unchanged_writes_;
    return true;
  }
  if (read_only_) return failed(not_written() + "the image is read-only");
  // The master boot record is made durable at once. When that fails, the
  // old record is put back: the write is reported as failed, and the image
  // must then hold what the program believes the disk holds.
  const bool restorable = lba == 0 && known;
  note_piece_locked(lba, known ? &before : nullptr);
  if (!put_locked(lba, in.data(), plat::crc32(in), known ? &before : nullptr) ||
      (lba == 0 && !sync_locked())) {
    const std::string why = last_failure_;
    if (restorable) restore_locked(before);
    return failed(why);
  }
  return true;
}

bool DiskImage::put_locked(uint64_t lba, const uint8_t* data, uint32_t sum, const Block* now) {
  auto block = [lba] { return "block " + std::to_string(lba); };
  // The disk never changes without the undo journal knowing how to put it back.
  if (journal_ &&
      !journal_->before_write(lba, std::span<const uint8_t, kBlockSize>(data, kBlockSize), sum, now,
                              *store_))
    return failed("the undo journal could not be written, so " + block() +
                  " was not written: " + journal_->error());
  if (!store_->write(lba, {data, kBlockSize})) {
    const int e = errno;
    if (!put_back_locked(lba, now)) changed_ = true;
    return failed(block() + " could not be written: " + why(e));
  }
  changed_ = true;
  dirty_ = true;
  return true;
}

// A write cut short (past a file size limit, on a full disk) may have left
// the block's first bytes: its old contents go back as far as they can, so
// that the block holds what the journal knows. Whether it holds them again.
bool DiskImage::put_back_locked(uint64_t lba, const Block* now) {
  if (!now) return false;
  store_->write(lba, *now);
  Block after{};
  return store_->read(lba, after) && after == *now;
}

void DiskImage::restore_locked(const Block& before) {
  Block now{};
  const bool known = store_->read(0, now);
  if (known && now == before) return;
  if (put_locked(0, before.data(), plat::crc32(before), known ? &now : nullptr)) sync_locked();
}

bool DiskImage::sync() {
  plat::WriteGuard guard;  // see write()
  std::lock_guard l(m_);
  return sync_locked();
}

bool DiskImage::sync_locked() {
  if (!dirty_) return true;
  // The journal is never durably behind the image.
  if (journal_ && !journal_->sync())
    return failed("the undo journal could not be written: " + journal_->error());
  if (!store_->flush()) return failed("the writes could not be made durable: " + why(errno));
  dirty_ = false;
  return true;
}

uint64_t DiskImage::unchanged_writes() const {
  std::lock_guard l(m_);
  return unchanged_writes_;
}

bool DiskImage::needs_sync() const {
  std::lock_guard l(m_);
  return dirty_;
}

}  // namespace image
