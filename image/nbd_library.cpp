#include "image/nbd_library.h"

#include <dlfcn.h>

namespace image {
namespace {

struct Loaded {
  NbdLibrary table{};
  std::string error;  // empty when table is whole
};

// Resolves `name` into `slot`; false with the loader's reason in `error`.
template <typename Fn>
bool resolve(void* handle, const char* name, Fn& slot, std::string& error) {
  ::dlerror();
  slot = reinterpret_cast<Fn>(::dlsym(handle, name));
  if (slot) return true;
  const char* said = ::dlerror();
  error = said ? said : std::string(name) + " not found";
  return false;
}

Loaded load() {
  Loaded out;
  // Kept loaded for the rest of the process, as a linked library would be:
  // handles and daemons outlive any one image, and unloading GnuTLS while a
  // thread may still be inside it gains nothing.
  void* handle = ::dlopen(kNbdLibraryFile, RTLD_NOW | RTLD_LOCAL);
  std::string cause;
  if (!handle) {
    const char* said = ::dlerror();
    cause = said ? said : "cannot be loaded";
  } else {
    NbdLibrary& t = out.table;
    const bool whole =
        resolve(handle, "nbd_create", t.create, cause) &&
        resolve(handle, "nbd_close", t.close, cause) &&
        resolve(handle, "nbd_get_errno", t.get_errno, cause) &&
        resolve(handle, "nbd_aio_connect_socket", t.aio_connect_socket, cause) &&
        resolve(handle, "nbd_aio_is_connecting", t.aio_is_connecting, cause) &&
        resolve(handle, "nbd_aio_is_ready", t.aio_is_ready, cause) &&
        resolve(handle, "nbd_get_size", t.get_size, cause) &&
        resolve(handle, "nbd_is_read_only", t.is_read_only, cause) &&
        resolve(handle, "nbd_shutdown", t.shutdown, cause) &&
        resolve(handle, "nbd_pread", t.pread, cause) &&
        resolve(handle, "nbd_flush", t.flush, cause) &&
        resolve(handle, "nbd_poll", t.poll, cause) &&
        resolve(handle, "nbd_aio_pwrite", t.aio_pwrite, cause) &&
        resolve(handle, "nbd_aio_is_dead", t.aio_is_dead, cause) &&
        resolve(handle, "nbd_aio_is_closed", t.aio_is_closed, cause) &&
        resolve(handle, "nbd_aio_command_completed", t.aio_command_completed, cause) &&
        resolve(handle, "nbd_add_meta_context", t.add_meta_context, cause) &&
        resolve(handle, "nbd_can_meta_context", t.can_meta_context, cause) &&
        resolve(handle, "nbd_block_status", t.block_status, cause);
    if (whole) return out;
  }
  out.error = std::string("needs the library ") + kNbdLibraryFile + " (in the package " +
              kNbdLibraryPackage + "), which cannot be loaded: " + cause;
  return out;
}

}  // namespace

const NbdLibrary* nbd_library(std::string& error) {
  static const Loaded loaded = load();  // once, safely from any thread
  if (!loaded.error.empty()) {
    error = loaded.error;
    return nullptr;
  }
  return &loaded.table;
}

}  // namespace image
