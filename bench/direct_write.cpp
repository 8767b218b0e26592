// The physical limit of a format: the blocks the formatter writes for a
// partition, in its order, one pwrite of 512 bytes each, then one
// fdatasync. Prints the number of blocks and the microseconds taken by the
// writes and the sync. With --saved FILE, the limit of an undoable format:
// first the old contents of every block it will write go to FILE in one
// pwrite and one fdatasync, and that time counts too.
//
//   zurar_bench_direct IMAGE START_CYL END_CYL TYPE [--saved FILE]   (TYPE in hex: 4, fe, ...)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/fatlayout.h"

namespace {

constexpr size_t kBlock = 512;

struct Block {
  uint32_t lba;
  uint8_t data[kBlock];
};

// The volume's blocks in the formatter's order: boot sector, the tables'
// middle blocks (first then second table), the root directory, the tables'
// heads, the tables' last blocks where their tails are filled.
std::vector<Block> volume_blocks(const FatLayout& l) {
  std::vector<Block> out;
  auto add = [&](uint32_t lba, const uint8_t* data) {
    Block b;
    b.lba = lba;
    std::memcpy(b.data, data, kBlock);
    out.push_back(b);
  };
  uint8_t boot[kBlock] = {0xEB, 0x3C, 0x90};
  boot[510] = 0x55;
  boot[511] = 0xAA;
  add(l.StartingSector, boot);

  uint8_t block[kBlock] = {};
  for (uint32_t j = 1; j < l.SectorsPerFAT; ++j) {
    add(l.FirstFATSector + j, block);
    add(l.SecondFATSector + j, block);
  }
  for (uint32_t i = 0; i < kRootDirSectors; ++i) add(l.RootDirSector + i, block);

  block[0] = 0xF8;
  block[1] = block[2] = 0xFF;
  if (!l.IsFAT12) block[3] = 0xFF;
  add(l.FirstFATSector, block);
  add(l.SecondFATSector, block);
  if (l.SectorsPerFAT != 1) std::memset(block, 0, 4);
  if (l.BadEntriesStart != 0) {
    for (uint32_t k = l.BadEntriesStart; k < kBlock; ++k)
      block[k] = ((k - l.BadEntriesStart) & 1) == 0 ? 0xFF : 0xF7;
    add(l.FirstFATSector + l.SectorsPerFAT - 1, block);
    add(l.SecondFATSector + l.SectorsPerFAT - 1, block);
  }
  return out;
}

// The old contents of the blocks about to be written, written to `path` and
// made durable. False with the reason printed on failure.
bool save_old_contents(int image, const std::vector<Block>& blocks, const char* path) {
  std::vector<uint8_t> saved(blocks.size() * kBlock);
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (::pread(image, saved.data() + i * kBlock, kBlock,
                static_cast<off_t>(blocks[i].lba) * kBlock) != static_cast<ssize_t>(kBlock)) {
      std::perror("pread");
      return false;
    }
  }
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::perror(path);
    return false;
  }
  const bool ok =
      ::pwrite(fd, saved.data(), saved.size(), 0) == static_cast<ssize_t>(saved.size()) &&
      ::fdatasync(fd) == 0;
  if (!ok) std::perror(path);
  ::close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const bool saving = argc == 7 && std::strcmp(argv[5], "--saved") == 0;
  if (argc != 5 && !saving) {
    std::fprintf(stderr, "usage: %s IMAGE START_CYL END_CYL TYPE [--saved FILE]\n", argv[0]);
    return 1;
  }
  FatLayout layout;
  const auto start = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const auto end = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
  const auto type = static_cast<uint8_t>(std::strtoul(argv[4], nullptr, 16));
  if (ComputeFatLayout(start, end, type, &layout) != FAT_LAYOUT_OK) {
    std::fprintf(stderr, "%s: no volume fits cylinders %u to %u\n", argv[0], start, end);
    return 1;
  }
  const std::vector<Block> blocks = volume_blocks(layout);
  if (blocks.size() != FatLayoutBlockWrites(&layout)) {
    std::fprintf(stderr, "%s: %zu blocks, the formatter writes %u\n", argv[0], blocks.size(),
                 FatLayoutBlockWrites(&layout));
    return 1;
  }

  const int fd = ::open(argv[1], O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  const auto t0 = std::chrono::steady_clock::now();
  if (saving && !save_old_contents(fd, blocks, argv[6])) return 1;
  for (const Block& b : blocks) {
    if (::pwrite(fd, b.data, kBlock, static_cast<off_t>(b.lba) * kBlock) !=
        static_cast<ssize_t>(kBlock)) {
      std::perror("pwrite");
      return 1;
    }
  }
  if (::fdatasync(fd) != 0) {
    std::perror("fdatasync");
    return 1;
  }
  const auto t1 = std::chrono::steady_clock::now();
  ::close(fd);
  std::printf("blocks %zu microseconds %lld first %u total %u cluster %u\n", blocks.size(),
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count()),
              layout.StartingSector, layout.TotalSectors, layout.SectorsPerCluster);
  return 0;
}
