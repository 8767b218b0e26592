// The line that shows one partition in the partition list, and its size.
#include <cstdio>
#include <cstring>

#include "app/mbr.h"

namespace {

inline constexpr uint32_t kMegabytesPerGigabyte = 1024;
inline constexpr uint32_t kGigabytesPerTerabyte = 1024;
inline constexpr uint32_t kLargestGigabyteFigure = 999;

// The size as whole gigabytes ("97G") or, from 1000 G on, as terabytes with
// one decimal, cut down ("1.9T"): never more than four characters for any
// size up to 2^32 blocks.
void compactsize(char* text, size_t size, uint32_t Megabytes) {
  const uint32_t gigabytes = Megabytes / kMegabytesPerGigabyte;
  if (gigabytes <= kLargestGigabyteFigure) {
    std::snprintf(text, size, "%luG", static_cast<unsigned long>(gigabytes));
    return;
  }
  const uint32_t tenths = gigabytes * 10 / kGigabytesPerTerabyte;
  std::snprintf(text, size, "%lu.%luT", static_cast<unsigned long>(tenths / 10),
                static_cast<unsigned long>(tenths % 10));
}

}  // namespace

uint32_t PartitionMegabytes(uint32_t StartCyl, uint32_t EndCyl) {
  if (EndCyl < StartCyl) return 0;
  // 64-bit: a range of more than 4.5 million cylinders passes 2^32 blocks.
  const uint64_t blocks = (uint64_t{EndCyl} - StartCyl + 1) * SectorsPerCylinder;
  return static_cast<uint32_t>(blocks / kBlocksPerMegabyte);
}

char* MakePartitionLine(char* line, size_t size, const char* label, uint32_t StartCyl,
                        uint32_t EndCyl, uint32_t Megabytes) {
  char text[kPartitionLineSize];
  std::snprintf(text, sizeof text, "\xB3%-7s\xB3   %-4lu  %-4lu  %-4lu", label,
                static_cast<unsigned long>(StartCyl), static_cast<unsigned long>(EndCyl),
                static_cast<unsigned long>(Megabytes));
  // The padding blanks of the last figure may go; the figures may not.
  for (size_t n = std::strlen(text); n > kPartitionLineWidth && text[n - 1] == ' '; n--)
    text[n - 1] = '\0';
  if (std::strlen(text) > kPartitionLineWidth) {
    // Cylinders of five digits and more: one blank between the figures,
    // then, only while the line is still too wide, no blank before the start
    // and the size with a unit.
    char megs[16];
    std::snprintf(megs, sizeof megs, "%lu", static_cast<unsigned long>(Megabytes));
    for (int form = 0; form < 4; form++) {
      if (form >= 2) compactsize(megs, sizeof megs, Megabytes);
      std::snprintf(text, sizeof text, "\xB3%-7s\xB3%s%lu %lu %s", label, form % 2 == 0 ? " " : "",
                    static_cast<unsigned long>(StartCyl), static_cast<unsigned long>(EndCyl), megs);
      if (std::strlen(text) <= kPartitionLineWidth) break;
    }
  }
  std::snprintf(line, size, "%s", text);
  return line;
}
