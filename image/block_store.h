// Where a disk image's blocks are kept: a raw file or block device read and
// written in place, or a container format served by QEMU's block layer over
// NBD (nbd_image.h). The disk image (disk_image.h), its undo journal and
// everything above see only this; failures leave errno set.
#pragma once
#include <cstdint>
#include <vector>

#include "image/block.h"

namespace image {

class BlockStore {
 public:
  virtual ~BlockStore() = default;
  // `count` blocks from `lba` into `out` (count * kBlockSize bytes).
  virtual bool read_blocks(uint64_t lba, uint32_t count, uint8_t* out) = 0;
  virtual bool write_block(uint64_t lba, const uint8_t* in) = 0;
  // Makes the writes so far durable.
  virtual bool flush() = 0;
  // The blocks of [first, first + count) that may hold data: true where they
  // must be read, false where the store knows they hold zeros.
  virtual std::vector<bool> blocks_with_data(uint64_t first, uint32_t count) = 0;
};

// A raw image open as `fd` (not owned): pread, pwrite, fdatasync; the holes
// of a sparse file are known to hold zeros.
class RawBlockStore final : public BlockStore {
 public:
  explicit RawBlockStore(int fd) : fd_(fd) {}
  bool read_blocks(uint64_t lba, uint32_t count, uint8_t* out) override;
  bool write_block(uint64_t lba, const uint8_t* in) override;
  bool flush() override;
  std::vector<bool> blocks_with_data(uint64_t first, uint32_t count) override;

 private:
  int fd_;
};

}  // namespace image
