// Partitioned boxes: dividers, crossings, skipped values, save-under.
#include <gtest/gtest.h>

#include <array>

#include "support/screen_fixture.h"
#include "support/window_record.h"

namespace {

using ztest::attr_at;
using ztest::char_at;
using ztest::row_text;
using ztest::ScreenTest;

class PartBox : public ScreenTest {};

TEST_F(PartBox, TitlePaneOfAMenu) {
  uint8_t* save = nullptr;
  // Two lists follow the corners, dividing rows and then dividing columns, each ended by -1. Here
  // row 7 divides and the column list is empty.
  part_box(0x1F, 0x1E, 1, &save, 5, 10, 12, 40, 7, -1, -1);
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(row_text(5, 10, 40), "\xC9" + std::string(29, '\xCD') + "\xBB");
  EXPECT_EQ(row_text(6, 10, 40), "\xBA" + std::string(29, ' ') + "\xBA");
  EXPECT_EQ(row_text(7, 10, 40), "\xCC" + std::string(29, '\xCD') + "\xB9");
  EXPECT_EQ(row_text(12, 10, 40), "\xC8" + std::string(29, '\xCD') + "\xBC");
  EXPECT_EQ(attr_at(7, 10), 0x1E);
  EXPECT_EQ(attr_at(7, 20), 0x1E);
  EXPECT_EQ(attr_at(8, 20), 0x1F);
  // part_box hands back only the buffer, so a record with the same corners is needed to take the
  // box down.
  win w = ztest::window(5, 10, 12, 40);
  w.saveaddr = save;
  ztest::take_down(w);
}

TEST_F(PartBox, ValuesOnOrOutsideTheFrameAreSkipped) {
  uint8_t* save = nullptr;
  // Rows 5 and 12 and columns 10 and 40 are the frame itself; rows 3 and 20 and columns 0 and 79
  // lie outside it. No divider remains.
  part_box(0x1F, 0x1E, 0, &save, 5, 10, 12, 40, 5, 12, 3, 20, -1, 10, 40, 0, 79, -1);
  EXPECT_EQ(save, nullptr);
  win plain = ztest::window(5, 10, 12, 40);
  plain.saveit = 0;
  // The frame colour must match the one passed to part_box, or the comparison would fail on colour
  // alone.
  plain.bordercolor = 0x1E;
  power_on(false);
  box(&plain);
  const auto expected = plat::video_snapshot();
  power_on(false);
  part_box(0x1F, 0x1E, 0, &save, 5, 10, 12, 40, 5, 12, 3, 20, -1, 10, 40, 0, 79, -1);
  EXPECT_TRUE(ztest::same_cells(plat::video_snapshot(), expected));
}

TEST_F(PartBox, CrossingsWhereDividersMeet) {
  uint8_t* save = nullptr;
  // Row 99 is skipped without ending the list, so the 7 after it is still drawn.
  part_box(0x1F, 0x1E, 0, &save, 2, 0, 10, 30, 4, 99, 7, -1, 12, 0, 20, -1);
  // Columns 12 and 20 cut the row into runs of 11, 7 and 9 cells between the two end pieces.
  EXPECT_EQ(row_text(4, 0, 30), "\xCC" + std::string(11, '\xCD') + "\xCE" + std::string(7, '\xCD') +
                                    "\xCE" + std::string(9, '\xCD') + "\xB9");
  EXPECT_EQ(char_at(7, 12), 0xCE);
  EXPECT_EQ(char_at(7, 20), 0xCE);
  EXPECT_EQ(char_at(2, 12), 0xCB);
  EXPECT_EQ(char_at(10, 12), 0xCA);
  EXPECT_EQ(char_at(2, 20), 0xCB);
  EXPECT_EQ(char_at(3, 12), 0xBA);
  EXPECT_EQ(char_at(5, 20), 0xBA);
  EXPECT_EQ(char_at(9, 20), 0xBA);
  EXPECT_EQ(attr_at(7, 20), 0x1E);
  EXPECT_EQ(char_at(3, 1), ' ');
  EXPECT_EQ(char_at(2, 0), 0xC9);  // column 0 is the frame: skipped
}

TEST_F(PartBox, TypedListsDrawWhatTheTerminatedListsDraw) {
  uint8_t* save = nullptr;
  part_box(0x1F, 0x1E, 0, &save, 2, 0, 10, 30, 4, 99, 7, -1, 12, 2, 20, -1);
  const auto expected = plat::video_snapshot();
  power_on(false);
  // The arrays carry their own length and need no -1; 99 stays in to show that skipping works the
  // same way.
  const std::array<int, 3> rows{4, 99, 7};
  const std::array<int, 3> cols{12, 2, 20};
  part_box(0x1F, 0x1E, 0, &save, 2, 0, 10, 30, rows, cols);
  EXPECT_TRUE(ztest::same_cells(plat::video_snapshot(), expected));
}

TEST_F(PartBox, RemovalPutsBackTheScreen) {
  ztest::fill_pattern();
  const auto before = plat::video_snapshot();
  uint8_t* save = nullptr;
  part_box(0x1F, 0x1E, 1, &save, 3, 5, 20, 70, 5, -1, 30, -1);
  // The colours can stay zero, because removal with a saved buffer puts back characters and
  // attributes from there.
  win w{};
  w.tlx = 3;
  w.tly = 5;
  w.brx = 20;
  w.bry = 70;
  w.saveit = 1;
  w.makeit = 0;
  w.saveaddr = save;
  box(&w);
  EXPECT_TRUE(ztest::same_cells(plat::video_snapshot(), before));
}

}  // namespace
