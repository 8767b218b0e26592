// Libraries loaded when a run first needs them rather than at start (the
// NBD client and its TLS chain, libfdisk): opened once for the rest of the
// process, as a linked library would be, and their functions bound into
// tables of pointers.
#pragma once
#include <string>

namespace plat {

// Opens `file` (RTLD_NOW, RTLD_LOCAL) and keeps it open; nullptr with the
// loader's reason in `error`.
void* open_library(const char* file, std::string& error);

// The function `name` of `library`; nullptr with the loader's reason in
// `error`.
void* library_function(void* library, const char* name, std::string& error);

// Binds `name` into `slot`; false with the reason in `error`.
template <typename Function>
bool bind_function(void* library, const char* name, Function& slot, std::string& error) {
  void* symbol = library_function(library, name, error);
  slot = reinterpret_cast<Function>(symbol);
  return symbol != nullptr;
}

}  // namespace plat
