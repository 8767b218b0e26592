// The disk parameter window drawn from a disk's measured figures: the
// capacity in single precision through "%6.2f", the fixed lines, and a
// window that stays whole for disks whose figures are longer than its
// loaded width.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "app/screens.h"
#include "support/app_picture.h"
#include "support/screen_fixture.h"

namespace {

using ztest::frame_is;
using ztest::text_is;

constexpr uint8_t kInfo = 0x71;

// The test stores cylinders and blocks as the disk's figures; the three strings are the lines
// expected from them.
struct ParamsCase {
  const char* name;
  uint32_t cylinders, blocks;
  const char* cylinder_line;
  const char* megs_line;
  const char* blocks_line;
  int right;  // right frame column
};

void PrintTo(const ParamsCase& c, std::ostream* os) { *os << c.name; }

// Blocks are whole cylinders of 15 x 63 = 945, and megabytes are blocks / 2048: 1058 x 945 =
// 999810, which gives 488.19. Text starts at column 5 and keeps one blank before the frame, so a
// longest line of 29 characters ends at the loaded edge 35, 30 need 36 and 32 need 38.
const ParamsCase kCases[] = {
    // 999,999 as the last block address of a VEXA 480 disk.
    {"LastAddress999999", 1058, 999810, "No Of Cylinders        : 1058",
     "Disk Capacity (Megs): 488.19", "            (Blocks): 999810", 35},
    {"OverAThousandMegs", 4438, 4193910, "No Of Cylinders        : 4438",
     "Disk Capacity (Megs): 2047.81", "            (Blocks): 4193910", 35},
    {"OneCylinder", 1, 945, "No Of Cylinders        : 1", "Disk Capacity (Megs):   0.46",
     "            (Blocks): 945", 35},
    {"EmptyDisk", 0, 0, "No Of Cylinders        : 0", "Disk Capacity (Megs):   0.00",
     "            (Blocks): 0", 35},
    // Figures that do not fit the loaded width move the right edge out.
    {"TwentyThousandCylinders", 20000, 18900000, "No Of Cylinders        : 20000",
     "Disk Capacity (Megs): 9228.52", "            (Blocks): 18900000", 36},
    {"LargestDisk", 4544887, 4294918215u, "No Of Cylinders        : 4544887",
     "Disk Capacity (Megs): 2097128.03", "            (Blocks): 4294918215", 38},
};

class DiskParams : public ztest::ScreenTest, public ::testing::WithParamInterface<ParamsCase> {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    app_reset_state();
    ztest::fill_pattern();
  }
};

TEST_P(DiskParams, WindowLinesAndRemoval) {
  const ParamsCase& pc = GetParam();
  CurrentController = 1;
  CurrentDisk = 4;
  // The figures are put straight into the controller table, so no adapter or disk search is
  // needed.
  Controllers[1].DeviceCyl[4] = pc.cylinders;
  Controllers[1].DeviceBlocks[4] = pc.blocks;
  const plat::ScreenState before = plat::video_snapshot();

  EXPECT_EQ(showdiskparams(), 0);
  // The title interrupts the top frame line, which is therefore skipped here and checked by the
  // lines below.
  EXPECT_TRUE(frame_is(14, 2, 22, pc.right, kInfo, /*skip_top_line=*/true));
  // Centres the 17 characters between the frame columns: right edge 35 gives 20 / 2 + 1 = 11, 36
  // also gives 11 by integer division, and 38 gives 12.
  const int title = (2 + pc.right - 17) / 2 + 1;
  EXPECT_TRUE(text_is(14, title, "Logical Disk Info", kInfo));
  EXPECT_TRUE(text_is(14, title - 1, "\xCD", kInfo));
  EXPECT_TRUE(text_is(14, title + 17, "\xCD", kInfo));

  const std::string lines[] = {"No Of Heads            : 15",
                               pc.cylinder_line,
                               "No Of Sectors Per Track: 63",
                               "No Of Bytes Per Block  : 512",
                               "",
                               pc.megs_line,
                               pc.blocks_line};
  for (int i = 0; i < 7; ++i) {
    // Covers all inner columns from 3 to right - 1, 32 of them at the loaded width, so blanks
    // behind the text are checked as well.
    std::string want(static_cast<size_t>(pc.right - 3), ' ');
    want.replace(2, lines[i].size(), lines[i]);
    EXPECT_TRUE(text_is(15 + i, 3, want, kInfo)) << "row " << 15 + i;
  }

  removediskparams();
  EXPECT_TRUE(ztest::same_cells(before, plat::video_snapshot()));
  // A window widened to 36 or 38 must return to its loaded edge, or the next disk would start from
  // the wider one.
  EXPECT_EQ(diskparamswin.bry, 35);
}

INSTANTIATE_TEST_SUITE_P(AppSelect, DiskParams, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Uses plain column numbers where the test above computes them, so an error in that formula cannot
// hide. Without the fixture it has to power on the video and reset the state itself.
TEST(DiskParamsTitle, LoadedWindowPutsTheTitleInColumns11To27) {
  plat::video_power_on(false);
  ui_reset_state();
  app_reset_state();
  Controllers[0].DeviceCyl[0] = 1058;
  Controllers[0].DeviceBlocks[0] = 999810;
  showdiskparams();
  EXPECT_TRUE(text_is(14, 11, "Logical Disk Info", kInfo));
  EXPECT_TRUE(text_is(14, 10, "\xCD", kInfo));
  EXPECT_TRUE(text_is(14, 28, "\xCD", kInfo));
  removediskparams();
}

}  // namespace
