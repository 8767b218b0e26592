// Small volumes compared byte for byte with dumps kept in tests/data: the
// boot sector, both tables and the root directory as they lie on the disk.
// The loader code of the boot sector is the stored master boot loader
// image, checked against it and blanked in the dump, so that the dumps
// stand for the volume layout alone.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/app.h"
#include "app/fatlayout.h"
#include "app/screens.h"
#include "fat/format_fixture.h"
#include "fat/hexdump.h"
#include "support/files.h"
#include "support/machine_fixture.h"
#include "support/paths.h"

namespace {

struct GoldenCase {
  const char* file;
  uint32_t start, end;
  uint8_t type;
};
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.file; }

class GoldenVolume : public testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenVolume, MatchesTheKeptDump) {
  const GoldenCase& c = GetParam();
  ztest::FormatDisk m(8);
  m.open();
  ASSERT_EQ(formatpartition(c.start, c.end, c.type), FORMAT_DONE);

  FatLayout l;
  ASSERT_EQ(ComputeFatLayout(c.start, c.end, c.type, &l), FAT_LAYOUT_OK);
  std::vector<uint8_t> region;
  for (uint32_t lba = l.StartingSector; lba < l.RootDirSector + 32; ++lba) {
    const machine::Block b = m.read_block(ztest::kSlot, 0, lba);
    region.insert(region.end(), b.begin(), b.end());
  }
  ASSERT_EQ(std::memcmp(&region[62], bootstrap, 448), 0);
  std::memset(&region[62], 0, 448);

  const std::string golden = ztest::read_file(std::string(ZURAR_TEST_DATA) + "/" + c.file);
  ASSERT_FALSE(golden.empty()) << c.file;
  EXPECT_EQ(ztest::HexDump(region), golden);
}

INSTANTIATE_TEST_SUITE_P(Fat, GoldenVolume,
                         testing::Values(GoldenCase{"fat12_dos_0_1.hexdump", 0, 1, 0x01},
                                         GoldenCase{"fat16_own_1_5.hexdump", 1, 5, 0xFE}),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
