// Where a disk image's blocks are kept: a raw file or block device read and
// written in place, or a container format served by QEMU's block layer over
// NBD (nbd_image.h). The disk image (disk_image.h), its undo journal and
// everything above see only this; failures leave errno set.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "image/block.h"

namespace image {

class BlockStore {
 public:
  virtual ~BlockStore() = default;
  // Whole blocks from `lba` into `out`, as many as it holds.
  virtual bool read(uint64_t lba, std::span<uint8_t> out) = 0;
  // Whole blocks from `lba` out of `in`, as many as it holds.
  virtual bool write(uint64_t lba, std::span<const uint8_t> in) = 0;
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
  bool read(uint64_t lba, std::span<uint8_t> out) override;
  bool write(uint64_t lba, std::span<const uint8_t> in) override;
  bool flush() override;
  std::vector<bool> blocks_with_data(uint64_t first, uint32_t count) override;

 private:
  int fd_;
};

}  // namespace image
