// libFuzzer target: block 0 contents through reading, listing, creating,
// deleting and rewriting.
#include <cstdio>
#include <cstdlib>

#include "fuzz/inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string failure = zfuzz::CheckBlock0Input({data, size});
  if (!failure.empty()) {
    std::fprintf(stderr, "zurar block 0 check failed:\n%s", failure.c_str());
    std::abort();
  }
  return 0;
}
