/*
 * Serves a disk's 512-byte blocks from a regular file or a block device. Opening finds or creates
 * the image, locks it, measures it and may start an undo journal. A write compares the block with
 * what is there, notes the old content in the journal and then changes the image; a sync makes the
 * journal durable before the image. One mutex guards the state, and the functions named as locked
 * expect the caller to hold it.
 */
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
  // The braces also zero l_pid, which open-file-description locks require.
  struct flock whole {};
  whole.l_whence = SEEK_SET;  // l_start 0, l_len 0: every byte, also past the end
  whole.l_type = read_only ? F_RDLCK : F_WRLCK;
  if (::fcntl(fd, F_OFD_SETLK, &whole) != 0) return errno;
  // A shared lock alone would be granted beside another reader's. Asking whether a write lock
  // would fit reveals any lock held by others, while the one just taken through this descriptor
  // does not count.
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

// Each early return destroys the half-built object, which closes the descriptor it owns and so
// releases the locks.
std::unique_ptr<DiskImage> DiskImage::open(const std::string& path, const Options& options,
                                           std::string& error) {
  std::unique_ptr<DiskImage> img(new DiskImage());
  img->path_ = path;
  img->read_only_ = options.read_only;

  // A block device is opened exclusively as well, so a mounted one is refused.
  struct stat before {};
  int extra = 0;
  // When stat() fails nothing is decided here; the open below meets the same path and reports the
  // error.
  if (::stat(path.c_str(), &before) == 0 && S_ISBLK(before.st_mode)) extra = O_EXCL;

  int fd = ::open(path.c_str(), (img->read_only_ ? O_RDONLY : O_RDWR) | O_CLOEXEC | extra);
  if (fd < 0 && errno == ENOENT) {
    if (!options.create_bytes) {
      error = path + (options.read_only ? ": no such image"
                                        : ": no such image (give --create SIZE to create it)");
      return nullptr;
    }
    // O_EXCL makes this fail if the file has appeared since the first attempt, so created_ is true
    // only for a file made here; the removal further down depends on that.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      error = path + ": cannot create the image: " + why(errno);
      return nullptr;
    }
    img->created_ = true;
  } else if (fd < 0 && !img->read_only_ && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    // An image that may not be written is still usable: it is opened again for reading, and the
    // object is marked read-only from then on.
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
  // A directory can be opened for reading, so a read-only open gets this far without EISDIR.
  if (S_ISDIR(st.st_mode)) {
    error = path + ": is a directory, not a disk image";
    return nullptr;
  }
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    error = path + ": not a disk image (neither a regular file nor a block device)";
    return nullptr;
  }

  // Neither lock waits. The flock is exclusive even for a read-only image, so two runs cannot
  // share one. Both are taken before a new image is given its size.
  int lock_error =
      ::flock(fd, LOCK_EX | LOCK_NB) != 0 ? errno : lock_whole_file(fd, img->read_only_);
  if (lock_error != 0) {
    // fcntl() may report a conflicting lock as either EAGAIN or EACCES.
    bool busy = lock_error == EWOULDBLOCK || lock_error == EAGAIN || lock_error == EACCES;
    error = busy ? path + ": the image is in use by another program"
                 : path + ": cannot lock the image: " + why(lock_error);
    return nullptr;
  }

  if (img->created_) {
    // Extending the empty file makes it read as zeros without writing any block. If that fails the
    // file is removed, or the next run would find an empty image.
    if (::ftruncate(fd, static_cast<off_t>(*options.create_bytes)) != 0) {
      error = path + ": cannot create the image: " + why(errno);
      ::unlink(path.c_str());
      return nullptr;
    }
    img->size_bytes_ = *options.create_bytes;
  } else if (S_ISBLK(st.st_mode)) {
    // fstat() gives no size for a block device, so the kernel is asked for it.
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
  // An image of 1300 bytes has 2 blocks, and its last 276 bytes are left out.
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
  // Comes last because the journal is given the number of blocks, and a read-only image has
  // nothing to undo.
  if (!img->read_only_ && !options.undo_folder.empty()) img->start_journal(options.undo_folder);
  return img;
}

void DiskImage::start_journal(const std::string& undo_folder) {
  const std::string real = image_real_path(path_);
  const std::string folder = image_journal_folder(undo_folder, real);
  std::string error;
  // A missing journal folder does not stop the run: it goes on without a journal, and a notice
  // says so.
  if (!make_private_folders(folder, error)) {
    notices_.push_back(path_ + ": no undo journal (" + error +
                       "); what this run changes cannot be undone");
    return;
  }
  journal_ = std::make_unique<UndoJournal>(folder, real, blocks_);
}

// The result is lost here; a caller that must know whether the writes are durable calls close()
// first.
DiskImage::~DiskImage() { close(); }

// The first call does the work and reports the outcome; later ones return true. Writes are refused
// afterwards, but the descriptor stays open, so reads still work.
bool DiskImage::close() {
  std::lock_guard l(m_);
  if (closed_) return true;
  closed_ = true;
  const bool durable = sync_locked(kAnyBlock);
  // The end record says no write of this run is left to note.
  if (journal_ && !journal_->close(durable))
    return failed("the undo journal could not be written: " + journal_->error());
  return durable;
}

std::string DiskImage::journal_error() const {
  std::lock_guard l(m_);
  return journal_ ? journal_->error() : std::string();
}

// The reason for the latest failure; a later success does not clear it.
std::string DiskImage::last_failure() const {
  std::lock_guard l(m_);
  return last_failure_;
}

bool DiskImage::failed(std::string why) {
  last_failure_ = std::move(why);
  return false;
}

// A failed read only returns false and leaves the last failure's text as it was.
bool DiskImage::read(uint64_t lba, std::span<uint8_t, kBlockSize> out) {
  std::lock_guard l(m_);
  if (lba >= blocks_) return false;
  return pread_all(fd_.get(), out.data(), kBlockSize, lba * kBlockSize);
}

bool DiskImage::write(uint64_t lba, std::span<const uint8_t, kBlockSize> in) {
  std::lock_guard l(m_);
  const std::string not_written = "block " + std::to_string(lba) + " was not written: ";
  if (closed_) return failed(not_written + "the image is closed");
  if (lba >= blocks_) return failed(not_written + "it is beyond the image's end");
  Block before{};
  // Writing what a block already holds succeeds without touching image or journal, even on a
  // read-only image, but is still recorded. If the old content cannot be read, the write goes
  // ahead and the journal is told so by a null pointer.
  const bool known = pread_all(fd_.get(), before.data(), kBlockSize, lba * kBlockSize);
  if (known && std::equal(in.begin(), in.end(), before.begin())) {
    record_locked(lba, in.data());
    return true;
  }
  if (read_only_) return failed(not_written + "the image is read-only");
  // The master boot record is made durable at once. When that fails, the
  // old record is put back: the write is reported as failed, and the image
  // must then hold what the program believes the disk holds.
  const bool restorable = lba == 0 && known;
  // Block 5 is only written here and becomes durable at the next sync; block 0 is also synced
  // before the write counts as done.
  if (!put_locked(lba, in.data(), known ? &before : nullptr) || (lba == 0 && !sync_locked(0))) {
    // Copied first, because putting the old record back can fail too and would replace the reason.
    const std::string why = last_failure_;
    if (restorable) restore_locked(before);
    return failed(why);
  }
  return true;
}

// Expects the mutex held and `lba` in range. The image is marked dirty and the write recorded only
// after the whole block has been written.
bool DiskImage::put_locked(uint64_t lba, const uint8_t* data, const Block* now) {
  const std::string block = "block " + std::to_string(lba);
  {
    plat::WriteGuard guard;  // a termination signal never tears the block
    if (int e = image_call_failure(path_, ImageCall::pwrite, lba)) {
      errno = e;
      return failed(block + " could not be written: " + why(e));
    }
    // The disk never changes without the undo journal knowing how to put it back.
    if (journal_ &&
        !journal_->before_write(lba, std::span<const uint8_t, kBlockSize>(data, kBlockSize), now,
                                fd_.get()))
      return failed("the undo journal could not be written, so " + block +
                    " was not written: " + journal_->error());
    if (!pwrite_all(fd_.get(), data, kBlockSize, lba * kBlockSize))
      return failed(block + " could not be written: " + why(errno));
  }
  dirty_ = true;
  record_locked(lba, data);
  return true;
}

void DiskImage::record_locked(uint64_t lba, const uint8_t* data) {
  if (!recording_) return;
  BlockWrite w{lba, {}};
  std::copy(data, data + kBlockSize, w.data.begin());
  writes_.push_back(w);
}

// A failed write may have left the old record or changed it, so the block is read again and
// rewritten only if it differs or cannot be read.
void DiskImage::restore_locked(const Block& before) {
  Block now{};
  const bool known = pread_all(fd_.get(), now.data(), kBlockSize, 0);
  if (known && now == before) return;
  if (put_locked(0, before.data(), known ? &now : nullptr)) sync_locked(0);
}

bool DiskImage::sync() {
  std::lock_guard l(m_);
  return sync_locked(kAnyBlock);
}

// `cause` is the block that asked for the sync, or kAnyBlock, and serves only the check for a
// simulated failure. On failure the image stays dirty, so the next sync tries again.
bool DiskImage::sync_locked(uint64_t cause) {
  if (!dirty_) return true;
  {
    plat::WriteGuard guard;
    if (int e = image_call_failure(path_, ImageCall::fdatasync, cause)) {
      errno = e;
      return failed("the writes could not be made durable: " + why(e));
    }
    // The journal is never durably behind the image.
    if (journal_ && !journal_->sync())
      return failed("the undo journal could not be written: " + journal_->error());
    if (::fdatasync(fd_.get()) != 0)
      return failed("the writes could not be made durable: " + why(errno));
  }
  dirty_ = false;
  // Notes how many recorded writes this sync covers: 3 means the first three are durable. A sync
  // with nothing to do adds no entry.
  if (recording_) syncs_.push_back(writes_.size());
  return true;
}

bool DiskImage::needs_sync() const {
  std::lock_guard l(m_);
  return dirty_;
}

// Turning recording off keeps what was recorded so far.
void DiskImage::record_writes(bool on) {
  std::lock_guard l(m_);
  recording_ = on;
}

// A copy taken under the mutex, so later writes do not change what the caller holds.
std::vector<BlockWrite> DiskImage::recorded_writes() const {
  std::lock_guard l(m_);
  return writes_;
}

std::vector<size_t> DiskImage::recorded_syncs() const {
  std::lock_guard l(m_);
  return syncs_;
}

}  // namespace machine
