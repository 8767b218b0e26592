// Failures of an image's own system calls, for tests: the pwrite of one
// block, or the fdatasync after writes, fails with a given errno, as it would
// on a full file system or a failing device under the image. A pwrite may
// fail at once or after part of the block reached the file (a short write:
// the first bytes written, then the error). The image asks here before each
// pwrite and fdatasync; with nothing set, nothing fails.
#pragma once
#include <cstdint>
#include <string>

namespace image {

enum class ImageCall { pwrite, fdatasync };

// A sync is matched by the block whose write made it (block 0 is synced as
// it is written) or, with kAnyBlock, whatever made it.
inline constexpr uint64_t kAnyBlock = ~uint64_t{0};

struct ImageFailure {
  std::string path;  // the image, as it was opened
  ImageCall call = ImageCall::pwrite;
  uint64_t lba = kAnyBlock;
  int error = 5;       // EIO
  int times = -1;      // how many calls fail; -1: every one
  size_t written = 0;  // pwrite: bytes of the block written before the error
};

// What a call is to do: fail with `error` (0: succeed) after writing the
// first `written` bytes.
struct ImageFault {
  int error = 0;
  size_t written = 0;
};

void fail_image_call(const ImageFailure& failure);
void clear_image_failures();

// Counted failures not used yet (a test waits for a failure to have struck).
int image_failures_left();

// The failure the call must meet, if any (and a counted failure used up).
ImageFault image_call_failure(const std::string& path, ImageCall call, uint64_t lba);

}  // namespace image
