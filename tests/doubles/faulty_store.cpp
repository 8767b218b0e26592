/*
 * Splits each write into single blocks and asks a shared, mutex-guarded list of failures about
 * each one before passing it to the store beneath. Flushes ask the same list, under the block last
 * attempted. Reads and data queries go straight through.
 */
#include "doubles/faulty_store.h"

#include <algorithm>
#include <cerrno>

namespace ztest {

void StoreFaults::fail(const ImageFailure& failure) {
  std::lock_guard l(m_);
  failures_.push_back(failure);
}

int StoreFaults::left() const {
  std::lock_guard l(m_);
  int n = 0;
  // Unlimited failures (times below 0) add nothing, so a wait for zero can still end.
  for (const ImageFailure& f : failures_) n += f.times > 0 ? f.times : 0;
  return n;
}

std::optional<ImageFailure> StoreFaults::take(ImageCall call, uint64_t lba) {
  std::lock_guard l(m_);
  // The first match in the order set wins; one with times 2 strikes twice, then stays listed at 0
  // and is skipped.
  for (ImageFailure& f : failures_) {
    if (f.times == 0 || f.call != call) continue;
    if (f.lba != kAnyBlock && f.lba != lba) continue;
    if (f.times > 0) --f.times;
    return f;
  }
  return std::nullopt;
}

FaultyStore::FaultyStore(std::unique_ptr<image::BlockStore> inner,
                         std::shared_ptr<StoreFaults> faults)
    : inner_(std::move(inner)), faults_(std::move(faults)) {}

bool FaultyStore::read(uint64_t lba, std::span<uint8_t> out) { return inner_->read(lba, out); }

bool FaultyStore::write(uint64_t lba, std::span<const uint8_t> in) {
  for (size_t at = 0; at < in.size(); at += image::kBlockSize) {
    const uint64_t block = lba + at / image::kBlockSize;
    const auto block_in = in.subspan(at, image::kBlockSize);
    // Set before the fault check, so a flush is matched by this block even if its write fails.
    last_written_ = block;
    if (auto f = faults_->take(ImageCall::pwrite, block)) {
      if (f->written > 0) tear(block, block_in, std::min(f->written, image::kBlockSize));
      // Set after the tear, whose own I/O could change errno.
      errno = f->error;
      return false;
    }
    if (!inner_->write(block, block_in)) return false;
  }
  return true;
}

bool FaultyStore::flush() {
  if (auto f = faults_->take(ImageCall::fdatasync, last_written_)) {
    errno = f->error;
    return false;
  }
  return inner_->flush();
}

std::vector<bool> FaultyStore::blocks_with_data(uint64_t first, uint32_t count) {
  return inner_->blocks_with_data(first, count);
}

void FaultyStore::tear(uint64_t lba, std::span<const uint8_t> in, size_t bytes) {
  image::Block torn{};
  if (!inner_->read(lba, torn)) return;
  std::copy_n(in.begin(), bytes, torn.begin());
  inner_->write(lba, torn);
}

}  // namespace ztest
