// libFuzzer target: layout files (the text form and the JSON listing)
// through the reader and back through the printer.
#include <cstdio>
#include <cstdlib>

#include "fuzz/inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string failure = zfuzz::CheckLayoutInput({data, size});
  if (!failure.empty()) {
    std::fprintf(stderr, "zurar layout check failed:\n%s", failure.c_str());
    std::abort();
  }
  return 0;
}
