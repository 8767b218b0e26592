// Taking back what one piece of the run's work (a format) wrote into a
// range of blocks, while the process ends by a termination signal
// (disk_image.h, take_back()).
#include "image/disk_image.h"
#include "image/undo_journal.h"
#include "platform/crc32.h"

namespace image {

void DiskImage::follow_pieces(std::function<uint64_t()> piece) {
  std::lock_guard l(m_);
  piece_ = std::move(piece);
}

void DiskImage::note_piece_locked(uint64_t lba, const Block* before) {
  if (!piece_) return;
  const uint64_t piece = piece_();
  if (piece != piece_now_) {
    piece_now_ = piece;
    piece_old_.clear();
  }
  if (piece == 0) return;
  piece_old_.try_emplace(lba, before ? std::optional<Block>(*before) : std::nullopt);
}

DiskImage::TakeBack DiskImage::take_back(uint64_t first, uint64_t count, uint64_t piece) {
  // No WriteGuard: writes are held by the caller, and every write waiting
  // at the guard holds neither this lock nor the store.
  std::lock_guard l(m_);
  TakeBack r;
  if (closed_) {
    r.error = "the image was already closed";
    return r;
  }
  if (!journal_ || (journal_->made_file().empty() && !journal_->error().empty())) {
    r.error = journal_ ? journal_->error() : "the run keeps no undo journal";
    return r;
  }
  // The journal is made at the run's first write: a run that has written
  // nothing yet has none, and a piece that changed no block yet has left
  // nothing to put back.
  const uint64_t end = first + count;
  if (piece == piece_now_) {
    for (const auto& [lba, old] : piece_old_) {
      if (lba < first || lba >= end) continue;
      if (!old) {
        r.error = "what block " + std::to_string(lba) + " held before could not be read";
        return r;
      }
      Block now{};
      const bool known = store_->read(lba, now);
      if (known && now == *old) continue;
      if (!put_locked(lba, old->data(), plat::crc32(*old), known ? &now : nullptr)) {
        r.error = last_failure_;
        return r;
      }
      ++r.put_back;
    }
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
