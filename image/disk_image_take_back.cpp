// Taking back what a run wrote into a range of blocks, while the process
// ends by a termination signal (disk_image.h, take_back()).
#include "image/disk_image.h"
#include "image/undo_file.h"
#include "image/undo_journal.h"

namespace image {

DiskImage::TakeBack DiskImage::take_back(uint64_t first, uint64_t count) {
  // No WriteGuard: writes are held by the caller, and every write waiting
  // at the guard holds neither this lock nor the store.
  std::lock_guard l(m_);
  TakeBack r;
  if (closed_) {
    r.error = "the image was already closed";
    return r;
  }
  if (!journal_ || journal_->made_file().empty()) {
    r.error = journal_ ? journal_->error() : "the run keeps no undo journal";
    return r;
  }
  std::string why;
  const auto run = undo_file::read(journal_->file(), why);
  if (!run) {
    r.error = "its undo journal cannot be read: " + why;
    return r;
  }
  const uint64_t end = first + count;
  for (const undo_file::SavedBlock& saved : run->saved) {
    if (saved.lba < first || saved.lba >= end || !saved.written()) continue;
    Block now{};
    const bool known = store_->read(saved.lba, now);
    if (known && now == saved.old) continue;
    if (!put_locked(saved.lba, saved.old.data(), known ? &now : nullptr)) {
      r.error = last_failure_;
      return r;
    }
    ++r.put_back;
  }
  closed_ = true;
  const bool durable = sync_locked();
  r.run_unchanged = durable && journal_->unchanged();
  if (r.run_unchanged) changed_ = false;
  if (!journal_->close(durable)) {
    r.error = "the undo journal could not be closed: " + journal_->error();
    return r;
  }
  if (!durable) {
    r.error = last_failure_;
    return r;
  }
  r.done = true;
  return r;
}

}  // namespace image
