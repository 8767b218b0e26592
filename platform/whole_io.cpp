/*
 * Both loops move pointer, count and offset on together by what each call transferred, so a short
 * transfer resumes at the next byte; n of 0 succeeds without a system call.
 */
#include "platform/whole_io.h"

#include <unistd.h>

#include <cerrno>

namespace plat {

bool pwrite_all(int fd, const uint8_t* p, size_t n, uint64_t offset) {
  while (n > 0) {
    const ssize_t r = ::pwrite(fd, p, n, static_cast<off_t>(offset));
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) {
      errno = ENOSPC;  // nothing taken and no reason given: it would never end
      return false;
    }
    // With 100 of 4096 bytes taken at offset 512, the next round writes 3996 at 612.
    p += r;
    n -= static_cast<size_t>(r);
    offset += static_cast<uint64_t>(r);
  }
  return true;
}

bool pread_all(int fd, uint8_t* p, size_t n, uint64_t offset) {
  while (n > 0) {
    const ssize_t r = ::pread(fd, p, n, static_cast<off_t>(offset));
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Bytes from earlier rounds stay in the caller's buffer even though the result is false.
    if (r == 0) {
      errno = EIO;  // the file shrank under us
      return false;
    }
    p += r;
    n -= static_cast<size_t>(r);
    offset += static_cast<uint64_t>(r);
  }
  return true;
}

}  // namespace plat
