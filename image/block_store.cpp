/*
 * Serves block reads and writes on a borrowed file descriptor by turning block numbers into byte
 * offsets, and asks the file system which blocks may hold data.
 */
#include "image/block_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "image/file_io.h"

namespace image {

bool RawBlockStore::read(uint64_t lba, std::span<uint8_t> out) {
  return pread_all(fd_, out.data(), out.size(), lba * kBlockSize);
}

bool RawBlockStore::write(uint64_t lba, std::span<const uint8_t> in) {
  return pwrite_all(fd_, in.data(), in.size(), lba * kBlockSize);
}

bool RawBlockStore::flush() { return ::fdatasync(fd_) == 0; }

std::vector<bool> RawBlockStore::blocks_with_data(uint64_t first, uint32_t count) {
  std::vector<bool> data(count, true);
  struct stat st {};
  // A block device, or a failed fstat, reports every block as possibly holding data, which costs
  // reads but misses nothing.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return data;
  std::fill(data.begin(), data.end(), false);
  const off_t begin = static_cast<off_t>(first * kBlockSize);
  const off_t end = static_cast<off_t>((first + count) * kBlockSize);
  off_t at = begin;
  while (at < end) {
    off_t d = ::lseek(fd_, at, SEEK_DATA);
    if (d < 0) {
      if (errno == ENXIO) break;  // nothing but hole to the end of the file
      std::fill(data.begin(), data.end(), true);
      return data;
    }
    if (d >= end) break;
    off_t h = ::lseek(fd_, d, SEEK_HOLE);
    if (h < 0 || h > end) h = end;
    // Rounding down includes a block that is only partly data. With first = 8, data at bytes 4096
    // to 8192 marks indexes 0 to 7.
    for (off_t b = d / static_cast<off_t>(kBlockSize); b * static_cast<off_t>(kBlockSize) < h; ++b)
      data[static_cast<size_t>(static_cast<uint64_t>(b) - first)] = true;
    at = h;
  }
  return data;
}

}  // namespace image
