// libnbd, loaded when the first image in a container format is opened
// rather than when the program starts: the library brings a TLS chain of
// some fifteen shared objects (GnuTLS, p11-kit, nettle, libxml2, ICU, ...)
// that a run on raw images never uses, and loading them costs more than the
// rest of the program's start. The NBD store calls libnbd only through the
// table here. Where libnbd is missing the program still runs; only opening
// a container image fails, saying so.
#pragma once
#include <libnbd.h>

#include <string>

namespace image {

inline constexpr const char* kNbdLibraryFile = "libnbd.so.0";
inline constexpr const char* kNbdLibraryPackage = "libnbd0";

// The libnbd calls the NBD store makes, with libnbd's own signatures.
struct NbdLibrary {
  decltype(&::nbd_create) create;
  decltype(&::nbd_close) close;
  decltype(&::nbd_get_errno) get_errno;
  decltype(&::nbd_aio_connect_socket) aio_connect_socket;
  decltype(&::nbd_aio_is_connecting) aio_is_connecting;
  decltype(&::nbd_aio_is_ready) aio_is_ready;
  decltype(&::nbd_get_size) get_size;
  decltype(&::nbd_is_read_only) is_read_only;
  decltype(&::nbd_shutdown) shutdown;
  decltype(&::nbd_pread) pread;
  decltype(&::nbd_flush) flush;
  decltype(&::nbd_poll) poll;
  decltype(&::nbd_aio_pwrite) aio_pwrite;
  decltype(&::nbd_aio_is_dead) aio_is_dead;
  decltype(&::nbd_aio_is_closed) aio_is_closed;
  decltype(&::nbd_aio_command_completed) aio_command_completed;
  decltype(&::nbd_add_meta_context) add_meta_context;
  decltype(&::nbd_can_meta_context) can_meta_context;
  decltype(&::nbd_block_status) block_status;
};

// The table, loading libnbd on the first call (from any thread); nullptr
// with `error` set ("needs the library libnbd.so.0 (in the package
// libnbd0), which cannot be loaded: CAUSE") when the library or one of its
// calls is not to be had. Later calls give the same answer without trying again.
const NbdLibrary* nbd_library(std::string& error);

}  // namespace image
