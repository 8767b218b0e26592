/*
 * Forwards each call to the store beneath and logs writes and flushes only once they succeed, in a
 * mutex-guarded log that the test can read meanwhile.
 */
#include "doubles/recording_store.h"

namespace ztest {

void StoreLog::wrote(uint64_t lba, std::span<const uint8_t> in) {
  std::lock_guard l(m_);
  // One entry per block, not per call: three blocks written at 10 are logged as 10, 11, 12.
  for (size_t at = 0; at < in.size(); at += image::kBlockSize)
    writes_.push_back(lba + at / image::kBlockSize);
}

void StoreLog::flushed() {
  std::lock_guard l(m_);
  // Three blocks, a flush, two more blocks and a flush leave 3, 5 here.
  syncs_.push_back(writes_.size());
}

std::vector<uint64_t> StoreLog::writes() const {
  std::lock_guard l(m_);
  return writes_;
}

std::vector<size_t> StoreLog::syncs() const {
  std::lock_guard l(m_);
  return syncs_;
}

RecordingStore::RecordingStore(std::unique_ptr<image::BlockStore> inner,
                               std::shared_ptr<StoreLog> log)
    : inner_(std::move(inner)), log_(std::move(log)) {}

bool RecordingStore::read(uint64_t lba, std::span<uint8_t> out) { return inner_->read(lba, out); }

bool RecordingStore::write(uint64_t lba, std::span<const uint8_t> in) {
  if (!inner_->write(lba, in)) return false;
  log_->wrote(lba, in);
  return true;
}

bool RecordingStore::flush() {
  if (!inner_->flush()) return false;
  log_->flushed();
  return true;
}

std::vector<bool> RecordingStore::blocks_with_data(uint64_t first, uint32_t count) {
  return inner_->blocks_with_data(first, count);
}

}  // namespace ztest
