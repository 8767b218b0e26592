// Failures of an image's own system calls, for tests: the pwrite of one
// block, or the fdatasync after writes, fails with a given errno, as it would
// on a full file system or a failing device under the image. The image asks
// here before each pwrite and fdatasync; with nothing set, nothing fails.
#pragma once
#include <cstdint>
#include <string>

namespace machine {

enum class ImageCall { pwrite, fdatasync };

// A sync is matched by the block whose write made it (block 0 is synced as
// it is written) or, with kAnyBlock, whatever made it.
inline constexpr uint64_t kAnyBlock = ~uint64_t{0};

struct ImageFailure {
  std::string path;  // the image, as it was opened
  ImageCall call = ImageCall::pwrite;
  uint64_t lba = kAnyBlock;
  int error = 5;   // EIO
  int times = -1;  // how many calls fail; -1: every one
};

void fail_image_call(const ImageFailure& failure);
void clear_image_failures();

// Counted failures not used yet (a test waits for a failure to have struck).
int image_failures_left();

// The errno the call must fail with, or 0 (and a counted failure used up).
int image_call_failure(const std::string& path, ImageCall call, uint64_t lba);

}  // namespace machine
