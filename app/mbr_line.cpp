// The line that shows one partition in the partition list, and its size.
#include <cstdio>

#include "app/mbr.h"

uint32_t PartitionMegabytes(uint32_t StartCyl, uint32_t EndCyl) {
  if (EndCyl < StartCyl) return 0;
  // 64-bit: a range of more than 4.5 million cylinders passes 2^32 blocks.
  const uint64_t blocks = (uint64_t{EndCyl} - StartCyl + 1) * SectorsPerCylinder;
  return static_cast<uint32_t>(blocks >> 11);
}

char* MakePartitionLine(char* line, size_t size, const char* label, uint32_t StartCyl,
                        uint32_t EndCyl) {
  std::snprintf(line, size, "\xB3%-7s\xB3   %-4ld  %-4ld  %-4ld", label, static_cast<long>(StartCyl),
                static_cast<long>(EndCyl), static_cast<long>(PartitionMegabytes(StartCyl, EndCyl)));
  return line;
}
