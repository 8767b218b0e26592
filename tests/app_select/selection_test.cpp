// Disk selection over emulated machines: the disk menu's lines and size,
// the search repeated at every opening, and the no-disk error with the wait
// window gone first and the adapter menu back as it was.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/app.h"
#include "support/harness.h"
#include "support/machine_fixture.h"

namespace {

using machine::Family;
using ztest::DiskOptions;
using ztest::TestMachine;

constexpr uint8_t kMenu = 0x1F;  // bright white on blue
constexpr uint8_t kBar = 0x71;   // blue on light grey

DiskOptions named(const char* vendor, const char* product) {
  return DiskOptions().named(vendor, product);
}

class Selection : public ::testing::Test {
 protected:
  // Declared first, so the machine outlives the program's run.
  TestMachine m;
  std::unique_ptr<ztest::Harness> h;

  void start() {
    h = std::make_unique<ztest::Harness>();
    h->start();
    ASSERT_TRUE(h->wait_until_waiting()) << "the adapter menu never came up";
  }
  void keys(const char* script) {
    h->keys(script);
    ASSERT_TRUE(h->wait_until_waiting()) << "after " << script << "\n" << h->screen_text();
  }
  std::string line(int row, int col, int length) const {
    return h->row_cp437(row).substr(static_cast<size_t>(col), static_cast<size_t>(length));
  }
  // `want` (code page 437) on the screen from (row, col).
  ::testing::AssertionResult shows(int row, int col, const std::string& want) const {
    const std::string got = line(row, col, static_cast<int>(want.size()));
    if (got == want) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << row << "," << col << ") shows \"" << got << "\"\n"
           << h->screen_text();
  }
};

TEST_F(Selection, TwoDisksListedInTargetOrderAndSearchedAgainAtEveryOpening) {
  m.add_adapter(1, Family::v480);
  m.add_disk(1, 5, 4096, named("ZETA", "DRIVE 9"));
  m.add_disk(1, 0, 2048, named("ACME", "DISK 100"));
  m.add_cdrom(1, 2);
  m.add_not_ready(1, 3);
  start();
  keys("Enter");

  // Rows 4 to 9: frame, title, divider, two lines, frame.
  EXPECT_EQ(h->char_at(4, 0), 0xC9);
  EXPECT_EQ(h->char_at(9, 0), 0xC8);
  EXPECT_EQ(h->char_at(9, 48), 0xBC);
  EXPECT_TRUE(shows(7, 2, "\xB3HA #0 - Target 0  \xB3  ACME DISK "));
  EXPECT_TRUE(shows(8, 2, "\xB3HA #0 - Target 5  \xB3  ZETA DRIVE "));
  EXPECT_EQ(h->attr_at(7, 2), kBar);
  EXPECT_EQ(h->attr_at(8, 2), kMenu);
  EXPECT_EQ(DisksMenu.count, 2);
  EXPECT_EQ(Controllers[0].DevicePos[0], 0);
  EXPECT_EQ(Controllers[0].DevicePos[1], 5);
  EXPECT_EQ(Controllers[0].DeviceCyl[0], 2u);  // 2048 blocks: two whole cylinders
  EXPECT_EQ(Controllers[0].DeviceBlocks[0], 1890u);

  // Esc goes back to the adapter menu; the disk menu is gone.
  keys("Esc");
  EXPECT_EQ(h->char_at(9, 48), 0xB1);

  // The disk at target 5 went away meanwhile: the next opening finds one.
  m.remove_target(1, 5);
  keys("Enter");
  EXPECT_EQ(DisksMenu.count, 1);
  EXPECT_EQ(h->char_at(8, 0), 0xC8) << h->screen_text();
  EXPECT_TRUE(shows(7, 2, "\xB3HA #0 - Target 0  \xB3  ACME DISK "));
  EXPECT_NE(h->char_at(9, 0), 0xC8);
}

struct MenuSizeCase {
  const char* name;
  int adapters;
  int bottom;
};

void PrintTo(const MenuSizeCase& c, std::ostream* os) { *os << c.name; }

class MenuSize : public Selection, public ::testing::WithParamInterface<MenuSizeCase> {};

TEST_P(MenuSize, OneDiskMenuEndsWhereTheSizeRuleSays) {
  m.add_adapter(1, Family::v480);
  if (GetParam().adapters > 1) m.add_adapter(3, Family::v350, ztest::AdapterOptions().secondary());
  m.add_disk(1, 4, 4096, named("ACME", "DISK 100"));
  start();
  keys("Enter");
  const int bottom = GetParam().bottom;
  EXPECT_EQ(h->char_at(bottom, 0), 0xC8) << h->screen_text();
  EXPECT_EQ(h->char_at(bottom, 48), 0xBC);
  for (int row = 8; row < bottom; ++row) EXPECT_EQ(h->char_at(row, 0), 0xBA) << "row " << row;
  EXPECT_TRUE(shows(7, 2, "\xB3HA #0 - Target 4  \xB3  ACME DISK "));
}

INSTANTIATE_TEST_SUITE_P(AppSelect, MenuSize,
                         ::testing::Values(MenuSizeCase{"OneAdapter", 1, 8},
                                           MenuSizeCase{"TwoAdapters", 2, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Selection, NoDiskErrorAfterTheWaitWindowThenTheSameAdapterHighlighted) {
  m.add_adapter(1, Family::v480);
  m.add_adapter(2, Family::v480, ztest::AdapterOptions().secondary());
  m.add_disk(1, 0, 4096);
  m.add_cdrom(2, 1);
  m.add_not_ready(2, 3);
  start();
  const plat::ScreenState menu = plat::video_snapshot();
  keys("Down Enter");

  EXPECT_TRUE(shows(11, 19, " No SCSI Disk(s) Found on controller #1"));
  EXPECT_TRUE(shows(16, 25, "Press Any key to continue."));
  // The busy indicator has stopped: ticks draw nothing in the wait window's
  // place, which lies under the error window.
  const plat::ScreenState error = plat::video_snapshot();
  h->tick(24);
  const plat::ScreenState later = plat::video_snapshot();
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c)
      if (!(r == 1 && c >= 65 && c < 73)) {  // the clock may move
        ASSERT_TRUE(error.cells[r][c] == later.cells[r][c]) << "(" << r << "," << c << ")";
      }

  // Any key, an extended one included, gives the adapter menu back with the
  // bar on the second adapter; nothing of the wait window is left.
  keys("Down");
  EXPECT_EQ(h->keys_queued(), 0u);
  const plat::ScreenState back = plat::video_snapshot();
  for (int r = 3; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      if (r == 7 || r == 8) continue;  // the bar moved
      ASSERT_TRUE(back.cells[r][c] == menu.cells[r][c]) << "(" << r << "," << c << ")";
    }
  EXPECT_EQ(h->attr_at(8, 2), kBar);
  EXPECT_EQ(h->attr_at(7, 2), kMenu);
  EXPECT_EQ(h->char_at(14, 34), 0xB1);
  EXPECT_FALSE(h->ended());
}

TEST_F(Selection, CapacityOfADiskWhoseLastAddressIs999999) {
  m.add_adapter(1, Family::v480);
  m.add_disk(1, 2, 1000000, named("ACME", "DISK 100"));
  start();
  keys("Enter Enter");
  EXPECT_TRUE(shows(16, 5, "No Of Cylinders        : 1058 "));
  EXPECT_TRUE(shows(20, 5, "Disk Capacity (Megs): 488.19"));
  EXPECT_TRUE(shows(21, 5, "            (Blocks): 999810"));
  EXPECT_EQ(Controllers[0].DeviceCyl[2], 1058u);
}

// A disk of 2^32 blocks, measured through each family's adapter: the
// cylinders, blocks and megabytes of "Logical Disk Info" tell the same
// capacity (worked out by hand: 4294967296 / 945 and / 2048 whole
// cylinders, times the cylinder, over 2048).
struct LargestCase {
  const char* name;
  Family family;
  const char* cylinders;
  const char* megs;
  const char* blocks;
};

void PrintTo(const LargestCase& c, std::ostream* os) { *os << c.name; }

const LargestCase kLargest[] = {
    {"Vexa480", Family::v480, "No Of Cylinders        : 4544938",
     "Disk Capacity (Megs): 2097151.57", "            (Blocks): 4294966410"},
    {"Vexa350", Family::v350, "No Of Cylinders        : 2097152",
     "Disk Capacity (Megs): 2097152.00", "            (Blocks): 4294967296"},
};

class LargestDisk : public Selection, public ::testing::WithParamInterface<LargestCase> {};

TEST_P(LargestDisk, FiguresAgree) {
  const LargestCase& c = GetParam();
  m.add_adapter(1, c.family);
  m.add_disk(1, 0, uint64_t{1} << 32);
  start();
  keys("Enter Enter");
  EXPECT_TRUE(shows(16, 5, c.cylinders));
  EXPECT_TRUE(shows(20, 5, c.megs));
  EXPECT_TRUE(shows(21, 5, c.blocks));
}

INSTANTIATE_TEST_SUITE_P(AppSelect, LargestDisk, ::testing::ValuesIn(kLargest),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
