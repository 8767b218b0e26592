#include "machine/disk_image.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "machine/file_io.h"
#include "machine/image_faults.h"
#include "platform/process.h"

namespace machine {
namespace {

std::string why(int err) { return std::strerror(err); }

// An open-file-description lock over the whole image, which emulators such
// as QEMU take and test (flock alone is invisible to them). Exclusive where
// the image is writable; a read-only image holds a shared lock and is still
// refused when another program holds any lock on it. 0 or an errno.
int lock_whole_file(int fd, bool read_only) {
  struct flock whole {};
  whole.l_whence = SEEK_SET;  // l_start 0, l_len 0: every byte, also past the end
  whole.l_type = read_only ? F_RDLCK : F_WRLCK;
  if (::fcntl(fd, F_OFD_SETLK, &whole) != 0) return errno;
  if (read_only) {
    struct flock probe {};
    probe.l_whence = SEEK_SET;
    probe.l_type = F_WRLCK;
    if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) return errno;
    if (probe.l_type != F_UNLCK) return EAGAIN;
  }
  return 0;
}

}  // namespace

std::unique_ptr<DiskImage> DiskImage::open(const std::string& path, const Options& options,
                                           std::string& error) {
  std::unique_ptr<DiskImage> img(new DiskImage());
  img->path_ = path;
  img->read_only_ = options.read_only;

  // A block device is opened exclusively as well, so a mounted one is refused.
  struct stat before {};
  int extra = 0;
  if (::stat(path.c_str(), &before) == 0 && S_ISBLK(before.st_mode)) extra = O_EXCL;

  int fd = ::open(path.c_str(), (img->read_only_ ? O_RDONLY : O_RDWR) | O_CLOEXEC | extra);
  if (fd < 0 && errno == ENOENT) {
    if (!options.create_bytes) {
      error = path + (options.read_only ? ": no such image"
                                        : ": no such image (give --create SIZE to create it)");
      return nullptr;
    }
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      error = path + ": cannot create the image: " + why(errno);
      return nullptr;
    }
    img->created_ = true;
  } else if (fd < 0 && !img->read_only_ && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | extra);
    if (fd < 0) {
      error = path + ": cannot open the image: " + why(errno);
      return nullptr;
    }
    img->read_only_ = true;
  } else if (fd < 0) {
    if (errno == EISDIR)
      error = path + ": is a directory, not a disk image";
    else if (errno == EBUSY)
      error = path + ": the device is in use (mounted, or open in another program)";
    else
      error = path + ": cannot open the image: " + why(errno);
    return nullptr;
  }
  img->fd_ = UniqueFd(fd);

  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = path + ": cannot examine the image: " + why(errno);
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    error = path + ": is a directory, not a disk image";
    return nullptr;
  }
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    error = path + ": not a disk image (neither a regular file nor a block device)";
    return nullptr;
  }

  int lock_error =
      ::flock(fd, LOCK_EX | LOCK_NB) != 0 ? errno : lock_whole_file(fd, img->read_only_);
  if (lock_error != 0) {
    bool busy = lock_error == EWOULDBLOCK || lock_error == EAGAIN || lock_error == EACCES;
    error = busy ? path + ": the image is in use by another program"
                 : path + ": cannot lock the image: " + why(lock_error);
    return nullptr;
  }

  if (img->created_) {
    if (::ftruncate(fd, static_cast<off_t>(*options.create_bytes)) != 0) {
      error = path + ": cannot create the image: " + why(errno);
      ::unlink(path.c_str());
      return nullptr;
    }
    img->size_bytes_ = *options.create_bytes;
  } else if (S_ISBLK(st.st_mode)) {
    uint64_t bytes = 0;
    if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0) {
      error = path + ": cannot read the device's size: " + why(errno);
      return nullptr;
    }
    img->size_bytes_ = bytes;
  } else {
    img->size_bytes_ = static_cast<uint64_t>(st.st_size);
  }

  if (img->size_bytes_ < kBlockSize) {
    error = path + ": the image is smaller than one 512-byte block";
    return nullptr;
  }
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
    img->notices_.push_back(path + ": read-only; the disk is listed but writes to it fail");
  if (!img->read_only_ && !options.undo_folder.empty()) img->start_journal(options.undo_folder);
  return img;
}

void DiskImage::start_journal(const std::string& undo_folder) {
  const std::string real = image_real_path(path_);
  const std::string folder = image_journal_folder(undo_folder, real);
  std::string error;
  if (!make_private_folders(folder, error)) {
    notices_.push_back(path_ + ": no undo journal (" + error +
                       "); what this run changes cannot be undone");
    return;
  }
  journal_ = std::make_unique<UndoJournal>(folder, real, blocks_);
}

DiskImage::~DiskImage() {
  std::lock_guard l(m_);
  sync_locked(kAnyBlock);
  // The end record says no write of this run is left to note.
  if (journal_) journal_->close();
}

std::string DiskImage::journal_error() const {
  std::lock_guard l(m_);
  return journal_ ? journal_->error() : std::string();
}

bool DiskImage::read(uint64_t lba, std::span<uint8_t, kBlockSize> out) {
  std::lock_guard l(m_);
  if (lba >= blocks_) return false;
  return pread_all(fd_.get(), out.data(), kBlockSize, lba * kBlockSize);
}

bool DiskImage::write(uint64_t lba, std::span<const uint8_t, kBlockSize> in) {
  std::lock_guard l(m_);
  if (read_only_ || lba >= blocks_) return false;
  // The master boot record is made durable at once. When that fails, the
  // old record is put back: the write is reported as failed, and the image
  // must then hold what the program believes the disk holds.
  Block before{};
  const bool restorable = lba == 0 && pread_all(fd_.get(), before.data(), kBlockSize, 0);
  if (!put_locked(lba, in.data())) {
    if (restorable) restore_locked(before);
    return false;
  }
  if (lba == 0 && !sync_locked(0)) {
    if (restorable) restore_locked(before);
    return false;
  }
  return true;
}

bool DiskImage::put_locked(uint64_t lba, const uint8_t* data) {
  {
    plat::WriteGuard guard;  // a termination signal never tears the block
    const ImageFault fault = image_call_failure(path_, ImageCall::pwrite, lba);
    if (fault.error && fault.written == 0) {
      errno = fault.error;
      return false;
    }
    // The disk never changes without the undo journal knowing how to put it back.
    if (journal_ && !journal_->before_write(
                        lba, std::span<const uint8_t, kBlockSize>(data, kBlockSize), fd_.get()))
      return false;
    if (fault.error) {  // a short write
      pwrite_all(fd_.get(), data, std::min(fault.written, kBlockSize), lba * kBlockSize);
      errno = fault.error;
      return false;
    }
    if (!pwrite_all(fd_.get(), data, kBlockSize, lba * kBlockSize)) return false;
  }
  dirty_ = true;
  if (recording_) {
    BlockWrite w{lba, {}};
    std::copy(data, data + kBlockSize, w.data.begin());
    writes_.push_back(w);
  }
  return true;
}

void DiskImage::restore_locked(const Block& before) {
  if (put_locked(0, before.data())) sync_locked(0);
}

bool DiskImage::sync() {
  std::lock_guard l(m_);
  return sync_locked(kAnyBlock);
}

bool DiskImage::sync_locked(uint64_t cause) {
  if (!dirty_) return true;
  {
    plat::WriteGuard guard;
    if (int e = image_call_failure(path_, ImageCall::fdatasync, cause).error) {
      errno = e;
      return false;
    }
    // The journal is never durably behind the image.
    if (journal_ && !journal_->sync()) return false;
    if (::fdatasync(fd_.get()) != 0) return false;
  }
  dirty_ = false;
  if (recording_) syncs_.push_back(writes_.size());
  return true;
}

bool DiskImage::needs_sync() const {
  std::lock_guard l(m_);
  return dirty_;
}

void DiskImage::record_writes(bool on) {
  std::lock_guard l(m_);
  recording_ = on;
}

std::vector<BlockWrite> DiskImage::recorded_writes() const {
  std::lock_guard l(m_);
  return writes_;
}

std::vector<size_t> DiskImage::recorded_syncs() const {
  std::lock_guard l(m_);
  return syncs_;
}

}  // namespace machine
