/*
 * Passes each write to the base disk, then appends a copy to a mutex-guarded list that tests read
 * as a snapshot.
 */
#include "doubles/recording_disk.h"

#include <algorithm>

namespace ztest {

RecordingDisk::RecordingDisk(std::unique_ptr<image::DiskImage> image, machine::Identity identity)
    : ScsiDisk(std::move(image), std::move(identity)) {}

uint8_t RecordingDisk::write_block(uint32_t lba, std::span<const uint8_t, machine::kBlockSize> in) {
  const uint8_t status = ScsiDisk::write_block(lba, in);
  // A write the base disk does not report as good leaves no record.
  if (status != machine::kStatusGood) return status;
  BlockWrite w{lba, {}};
  std::copy(in.begin(), in.end(), w.data.begin());
  std::lock_guard l(m_);
  writes_.push_back(w);
  return status;
}

std::vector<BlockWrite> RecordingDisk::writes() const {
  std::lock_guard l(m_);
  return writes_;
}

}  // namespace ztest
