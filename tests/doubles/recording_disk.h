// A SCSI disk that keeps every block write it took, in order, with its
// contents: those that changed nothing on the image too. Tests and the fuzz
// checks read what the program asked of the disk from it; the product's
// disk keeps no such record.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "machine/scsi_disk.h"

namespace ztest {

struct BlockWrite {
  uint64_t lba;
  machine::Block data;
};

class RecordingDisk final : public machine::ScsiDisk {
 public:
  RecordingDisk(std::unique_ptr<image::DiskImage> image, machine::Identity identity);

  uint8_t write_block(uint32_t lba, std::span<const uint8_t, machine::kBlockSize> in) override;

  // The writes taken so far (the adapter's thread adds to them).
  std::vector<BlockWrite> writes() const;

 private:
  mutable std::mutex m_;
  std::vector<BlockWrite> writes_;
};

}  // namespace ztest
