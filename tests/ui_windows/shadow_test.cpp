// Drop shadows: the strip, its exact restoration, and the one-shadow rule.
#include <gtest/gtest.h>

#include "support/screen_fixture.h"

namespace {

using ztest::ScreenTest;

class Shadow : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    ztest::fill_pattern();
    before = plat::video_snapshot();
  }
  // Every cell but those `in` names is as before; those are black blanks.
  void expect_strip(bool (*in)(int row, int col)) {
    for (int r = 0; r < plat::kRows; ++r)
      for (int c = 0; c < plat::kCols; ++c)
        EXPECT_EQ(plat::video_peek(r, c), (in(r, c) ? plat::Cell{' ', 0x00} : before.cells[r][c]))
            << r << "," << c;
  }
  plat::ScreenState before;
};

// The message window (12, 22)-(16, 58): column 21 rows 13..17, then row 17
// columns 22..57.
bool message_strip(int r, int c) {
  return (c == 21 && r >= 13 && r <= 17) || (r == 17 && c >= 22 && c <= 57);
}

TEST_F(Shadow, MessageWindowStripOf41Cells) {
  shadow(13, 17, 21, 57);
  expect_strip(message_strip);
  int blanked = 0;
  for (int r = 0; r < plat::kRows; ++r)
    for (int c = 0; c < plat::kCols; ++c) blanked += message_strip(r, c);
  EXPECT_EQ(blanked, 41);
  // Shades holds the cells in walking order: the column first.
  EXPECT_EQ(Shades[0], before.cells[13][21].ch);
  EXPECT_EQ(Shades[1], before.cells[13][21].attr);
  EXPECT_EQ(Shades[2 * 5], before.cells[17][22].ch);
  EXPECT_EQ(Shades[2 * 40 + 1], before.cells[17][57].attr);
  remshadow(13, 17, 21, 57);
  EXPECT_TRUE(ztest::same_cells(plat::video_snapshot(), before));
}

TEST_F(Shadow, ASecondShadowIsNotDrawnAndTheFirstComesBackWhole) {
  shadow(13, 17, 21, 57);
  shadow(5, 10, 2, 30);  // refused: the strip above is still up
  remshadow(5, 10, 2, 30);
  expect_strip(message_strip);
  remshadow(13, 17, 21, 57);
  EXPECT_TRUE(ztest::same_cells(plat::video_snapshot(), before));
  shadow(5, 10, 2, 30);  // now allowed
  EXPECT_EQ(plat::video_peek(7, 2), (plat::Cell{' ', 0x00}));
  remshadow(5, 10, 2, 30);
  EXPECT_TRUE(ztest::same_cells(plat::video_snapshot(), before));
}

TEST_F(Shadow, RemovalWithoutAMatchingShadowChangesNothing) {
  remshadow(13, 17, 21, 57);
  EXPECT_TRUE(ztest::same_cells(plat::video_snapshot(), before));
  shadow(13, 17, 21, 57);
  remshadow(13, 17, 21, 58);
  expect_strip(message_strip);
  remshadow(13, 17, 21, 57);
  remshadow(13, 17, 21, 57);  // already put back
  EXPECT_TRUE(ztest::same_cells(plat::video_snapshot(), before));
}

TEST_F(Shadow, AStripLongerThanShadesIsCutAt200Cells) {
  // Column 5 from row -180 down to row 24, then row 24: the first 200 cells
  // end at row 19; nothing after them is blanked or kept.
  shadow(-180, 24, 5, 79);
  expect_strip([](int r, int c) { return c == 5 && r <= 19; });
  remshadow(-180, 24, 5, 79);
  EXPECT_TRUE(ztest::same_cells(plat::video_snapshot(), before));
}

}  // namespace
