// A block store that fails where a test says, over the image's own store:
// a write of one block fails at once or after part of the block reached
// the store beneath (a short write, as on a full file system), or a flush
// fails, as a failing device fails fdatasync. Like QEMU's blkdebug driver,
// it is layered over the store the image opened (DiskImage::Options::
// layer_store); the image's own write path knows nothing of it.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "image/block_store.h"

namespace ztest {

enum class ImageCall { pwrite, fdatasync };

// A flush is matched by the block whose write came last before it (block 0
// is made durable as it is written) or, with kAnyBlock, whatever came.
inline constexpr uint64_t kAnyBlock = ~uint64_t{0};

struct ImageFailure {
  ImageCall call = ImageCall::pwrite;
  uint64_t lba = kAnyBlock;
  int error = 5;       // EIO
  int times = -1;      // how many calls fail; -1: every one
  size_t written = 0;  // pwrite: bytes of the block that reach the store before the error
};

// The failures a test sets for one image, shared by the test and the store.
class StoreFaults {
 public:
  void fail(const ImageFailure& failure);
  // Counted failures not used yet (a test waits for a failure to have struck).
  int left() const;
  // The failure a call meets, if any, a counted one used up.
  std::optional<ImageFailure> take(ImageCall call, uint64_t lba);

 private:
  mutable std::mutex m_;
  std::vector<ImageFailure> failures_;
};

class FaultyStore final : public image::BlockStore {
 public:
  FaultyStore(std::unique_ptr<image::BlockStore> inner, std::shared_ptr<StoreFaults> faults);

  bool read(uint64_t lba, std::span<uint8_t> out) override;
  bool write(uint64_t lba, std::span<const uint8_t> in) override;
  bool flush() override;
  std::vector<bool> blocks_with_data(uint64_t first, uint32_t count) override;

 private:
  // A short write: the block's first `bytes` over what it holds.
  void tear(uint64_t lba, std::span<const uint8_t> in, size_t bytes);

  std::unique_ptr<image::BlockStore> inner_;
  std::shared_ptr<StoreFaults> faults_;
  uint64_t last_written_ = kAnyBlock;
};

}  // namespace ztest
