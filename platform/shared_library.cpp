/*
 * Wraps dlopen and dlsym: failure returns null with a reason in `error`, which success leaves
 * untouched.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace plat {

void* open_library(const char* file, std::string& error) {
  void* library = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* said = ::dlerror();
    error = said ? said : std::string(file) + " cannot be loaded";
  }
  return library;
}

void* library_function(void* library, const char* name, std::string& error) {
  ::dlerror();
  // The dlerror() call before this discards any older message, so one read afterwards belongs to
  // this lookup.
  void* symbol = ::dlsym(library, name);
  if (!symbol) {
    const char* said = ::dlerror();
    error = said ? said : std::string(name) + " not found";
  }
  return symbol;
}

}  // namespace plat
