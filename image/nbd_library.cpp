#include "image/nbd_library.h"

#include "platform/shared_library.h"

namespace image {
namespace {

struct Loaded {
  NbdLibrary table{};
  std::string error;  // empty when table is whole
};

Loaded load() {
  Loaded out;
  // Kept loaded for the rest of the process, as a linked library would be:
  // handles and daemons outlive any one image, and unloading GnuTLS while a
  // thread may still be inside it gains nothing.
  std::string cause;
  if (void* handle = plat::open_library(kNbdLibraryFile, cause)) {
    NbdLibrary& t = out.table;
    const bool whole =
        plat::bind_function(handle, "nbd_create", t.create, cause) &&
        plat::bind_function(handle, "nbd_close", t.close, cause) &&
        plat::bind_function(handle, "nbd_get_errno", t.get_errno, cause) &&
        plat::bind_function(handle, "nbd_aio_connect_socket", t.aio_connect_socket, cause) &&
        plat::bind_function(handle, "nbd_aio_is_connecting", t.aio_is_connecting, cause) &&
        plat::bind_function(handle, "nbd_aio_is_ready", t.aio_is_ready, cause) &&
        plat::bind_function(handle, "nbd_get_size", t.get_size, cause) &&
        plat::bind_function(handle, "nbd_is_read_only", t.is_read_only, cause) &&
        plat::bind_function(handle, "nbd_shutdown", t.shutdown, cause) &&
        plat::bind_function(handle, "nbd_pread", t.pread, cause) &&
        plat::bind_function(handle, "nbd_flush", t.flush, cause) &&
        plat::bind_function(handle, "nbd_poll", t.poll, cause) &&
        plat::bind_function(handle, "nbd_aio_pwrite", t.aio_pwrite, cause) &&
        plat::bind_function(handle, "nbd_aio_is_dead", t.aio_is_dead, cause) &&
        plat::bind_function(handle, "nbd_aio_is_closed", t.aio_is_closed, cause) &&
        plat::bind_function(handle, "nbd_aio_command_completed", t.aio_command_completed, cause) &&
        plat::bind_function(handle, "nbd_add_meta_context", t.add_meta_context, cause) &&
        plat::bind_function(handle, "nbd_can_meta_context", t.can_meta_context, cause) &&
        plat::bind_function(handle, "nbd_block_status", t.block_status, cause);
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
