// The reference partitions of the formatter, with the figures of the
// volume each one gets: layout, table and root directory places, writes.
#pragma once
#include <cstdint>
#include <ostream>

namespace ztest {

struct LayoutCase {
  const char* name;
  uint32_t start, end;
  uint8_t type;
  uint8_t fat12;
  uint32_t total;
  uint16_t spc;
  uint32_t clusters;
  uint16_t spf;
  uint32_t bad;
  uint32_t fat1, fat2, root;
  uint32_t writes;
};
inline void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// The reference partitions of the formatter. The one-cylinder own-type
// partition would hold 211 clusters under a FAT16 label, which every reader
// takes for FAT12; it is built as the FAT12 volume it really is, at the
// same places and with the same number of writes.
inline const LayoutCase kReference[] = {
    {"dos_0_16_fat12", 0, 16, 0x01, 1, 16002, 4, 4000, 12, 736, 64, 76, 88, 59},
    {"dos_0_17_fat16", 0, 17, 0x04, 0, 16947, 4, 4236, 17, 280, 64, 81, 98, 69},
    {"dos_5_21_fat12", 5, 21, 0x01, 1, 16065, 4, 4016, 12, 784, 4726, 4738, 4750, 59},
    {"dos_0_1023", 0, 1023, 0x04, 0, 967617, 16, 60476, 237, 120, 64, 301, 538, 509},
    {"own_1000_1999", 1000, 1999, 0xFE, 0, 945000, 16, 59062, 231, 364, 945001, 945232, 945463,
     497},
    {"own_0_0_single_block_fat", 0, 0, 0xFE, 1, 882, 4, 220, 1, 660, 64, 65, 66, 37},
};

}  // namespace ztest
