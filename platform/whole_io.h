// Whole-buffer reads and writes at an offset of a file, going on after
// short transfers and EINTR: every layer that keeps blocks in a file (an
// image, a journal, a probe's or a volume's memory copy) writes them so.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

// Writes all n bytes at offset; false with errno set on failure (ENOSPC
// when the file takes no more bytes without saying why).
bool pwrite_all(int fd, const uint8_t* p, size_t n, uint64_t offset);
// Reads all n bytes at offset. A file that ends first is a failure (errno
// EIO): a block that is not all there cannot be trusted.
bool pread_all(int fd, uint8_t* p, size_t n, uint64_t offset);

}  // namespace plat
