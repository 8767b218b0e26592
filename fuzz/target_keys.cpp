// libFuzzer target: key sequences through the whole program over a small
// emulated machine.
#include <cstdio>
#include <cstdlib>

#include "fuzz/inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string failure = zfuzz::CheckKeysInput({data, size});
  if (!failure.empty()) {
    std::fprintf(stderr, "zurar key sequence check failed:\n%s", failure.c_str());
    std::abort();
  }
  return 0;
}
