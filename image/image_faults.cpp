/*
 * Holds one process-wide list of failures set by tests; a mutex guards it, and each query scans it
 * in the order added, taking the first match.
 */
#include "image/image_faults.h"

#include <mutex>
#include <vector>

namespace image {
namespace {

std::mutex g_m;
std::vector<ImageFailure> g_failures;

}  // namespace

void fail_image_call(const ImageFailure& failure) {
  std::lock_guard l(g_m);
  g_failures.push_back(failure);
}

void clear_image_failures() {
  std::lock_guard l(g_m);
  g_failures.clear();
}

int image_failures_left() {
  std::lock_guard l(g_m);
  int n = 0;
  for (const ImageFailure& f : g_failures) n += f.times > 0 ? f.times : 0;
  return n;
}

ImageFault image_call_failure(const std::string& path, ImageCall call, uint64_t lba) {
  std::lock_guard l(g_m);
  for (ImageFailure& f : g_failures) {
    // A counted entry that reached 0 stays listed but is passed over, so a later entry for the
    // same call can match.
    if (f.times == 0 || f.call != call || f.path != path) continue;
    if (f.lba != kAnyBlock && f.lba != lba) continue;
    if (f.times > 0) --f.times;
    return {f.error, call == ImageCall::pwrite ? f.written : 0};
  }
  return {};
}

}  // namespace image
