// Framed windows: frame styles, titles, save-under and removal.
#include <gtest/gtest.h>

#include <cstring>

#include "support/screen_fixture.h"
#include "support/window_record.h"

namespace {

using ztest::attr_at;
using ztest::char_at;
using ztest::row_text;
using ztest::ScreenTest;
using ztest::take_down;
using ztest::window;

class Box : public ScreenTest {};

TEST_F(Box, DoubleFrameOverABlankInside) {
  // The order is top row, left column, bottom row, right column, both ends included: 5 rows by 11
  // columns, leaving 3 by 9 inside the frame.
  win w = window(3, 10, 7, 20);
  box(&w);
  EXPECT_EQ(row_text(3, 10, 20), "\xC9" + std::string(9, '\xCD') + "\xBB");
  for (int r = 4; r <= 6; ++r)
    EXPECT_EQ(row_text(r, 10, 20), "\xBA" + std::string(9, ' ') + "\xBA");
  EXPECT_EQ(row_text(7, 10, 20), "\xC8" + std::string(9, '\xCD') + "\xBC");
  for (int r = 3; r <= 7; ++r)
    for (int c = 10; c <= 20; ++c) {
      const bool frame = r == 3 || r == 7 || c == 10 || c == 20;
      EXPECT_EQ(attr_at(r, c), frame ? 0x71 : 0x1F) << r << "," << c;
    }
  // Just outside the frame the cells must keep the attribute they had before the box.
  EXPECT_EQ(attr_at(2, 10), 0x07);
  EXPECT_EQ(attr_at(5, 21), 0x07);
  take_down(w);
}

TEST_F(Box, BlankFrameStillShowsTheTitle) {
  win w = window(3, 10, 6, 30, "Info");
  w.bclear = 1;
  box(&w);
  // Nine blanks, one of them the corner, put the title at column 19. The 15 free cells inside the
  // frame split 8 and 7, the odd one going to the left.
  EXPECT_EQ(row_text(3, 10, 30), std::string(9, ' ') + "Info" + std::string(8, ' '));
  EXPECT_EQ(attr_at(3, 10), 0x71);
  EXPECT_EQ(attr_at(5, 30), 0x71);
  EXPECT_EQ(attr_at(4, 11), 0x1F);
  EXPECT_EQ(attr_at(3, 19), 0x74);
  take_down(w);
}

TEST_F(Box, TitleIsCentredOnTheTopRow) {
  struct Case {
    int tly, bry;
    const char* title;
    int first;  // first column of the title; -1: none written
  };
  // For columns 2 to 35 the inside is 3 to 34, 32 cells; 17 of title leave 15, so 8 go before it
  // and it starts at 11. For 0 to 79, 72 cells are left over and 36 go on each side.
  const Case cases[] = {
      {2, 35, "Logical Disk Info", 11},  // columns 11 to 27
      {0, 79, "REBOOT", 37},
      {10, 20, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Without a new screen the previous case's cells could stand in for ones this box failed to
    // draw.
    power_on(false);
    win w = window(14, c.tly, 22, c.bry, c.title);
    box(&w);
    const int len = static_cast<int>(std::strlen(c.title));
    for (int col = c.tly + 1; col < c.bry; ++col) {
      // The test for -1 comes first, so an empty title is never indexed.
      const bool in_title = c.first >= 0 && col >= c.first && col < c.first + len;
      EXPECT_EQ(char_at(14, col), in_title ? static_cast<uint8_t>(c.title[col - c.first]) : 0xCD)
          << col;
      EXPECT_EQ(attr_at(14, col), in_title ? 0x74 : 0x71) << col;
    }
    take_down(w);
  }
}

TEST_F(Box, RemovalPutsBackEveryCoveredCell) {
  for (int bclear : {0, 1}) {
    ztest::fill_pattern();
    const auto before = plat::video_snapshot();
    win outer = window(2, 5, 20, 60, "Outer");
    outer.bclear = static_cast<int16_t>(bclear);
    win inner = window(8, 30, 23, 79, "Inner");
    box(&outer);
    const auto with_outer = plat::video_snapshot();
    box(&inner);
    ASSERT_NE(inner.saveaddr, nullptr);
    // The same call removes the window once makeit is 0. The inner one goes first: its buffer
    // holds the part of the outer window it covers, rows 8 to 20 and columns 30 to 60.
    inner.makeit = 0;
    box(&inner);
    EXPECT_TRUE(ztest::same_cells(plat::video_snapshot(), with_outer)) << bclear;
    outer.makeit = 0;
    box(&outer);
    EXPECT_TRUE(ztest::same_cells(plat::video_snapshot(), before)) << bclear;
    EXPECT_EQ(outer.saveaddr, nullptr);
  }
}

TEST_F(Box, RemovalWithoutSaveBlanksInTheWindowColour) {
  ztest::fill_pattern();
  const auto before = plat::video_snapshot();
  win w = window(4, 4, 9, 40, "T");
  w.saveit = 0;
  box(&w);
  EXPECT_EQ(w.saveaddr, nullptr);
  w.makeit = 0;
  box(&w);
  for (int r = 0; r < plat::kRows; ++r)
    for (int c = 0; c < plat::kCols; ++c) {
      const bool in = r >= 4 && r <= 9 && c >= 4 && c <= 40;
      // Frame cells are blanked in the inside colour 0x1F too, not in the frame's 0x71.
      EXPECT_EQ(plat::video_peek(r, c), (in ? plat::Cell{' ', 0x1F} : before.cells[r][c]))
          << r << "," << c;
    }
}

TEST_F(Box, RemovalRestoresTheRectangleThatWasSavedEvenIfTheRecordMoved) {
  ztest::fill_pattern();
  const auto before = plat::video_snapshot();
  win w = window(12, 24, 19, 66);
  box(&w);
  // The drawn rectangle was rows 12 to 19, columns 24 to 66. The record now says rows 0 to 24,
  // columns 24 to 79, so a removal that trusted it would put cells in the wrong place.
  w.tlx = 0;  // the owner moves the record before taking the window down
  w.brx = 24;
  w.bry = 79;
  w.makeit = 0;
  box(&w);
  EXPECT_TRUE(ztest::same_cells(plat::video_snapshot(), before));
}

TEST_F(Box, AWindowWithoutABufferIsBlankedOnRemoval) {
  // A rectangle larger than anything addressable gets no save-under; it
  // behaves as a window drawn without saving.
  ztest::fill_pattern();
  win w = window(10, 0, 10 + 300, 79);
  box(&w);
  EXPECT_EQ(w.saveaddr, nullptr);
  // The bottom row lies far below the screen, yet the part that fits is still framed and cleared.
  EXPECT_EQ(char_at(12, 0), 0xBA);
  EXPECT_EQ(char_at(12, 1), ' ');
  w.makeit = 0;
  box(&w);
  for (int r = 10; r < plat::kRows; ++r) EXPECT_EQ(row_text(r), std::string(80, ' ')) << r;
  EXPECT_EQ(attr_at(24, 79), 0x1F);
}

TEST_F(Box, ASecondRemovalBlanksInsteadOfReusingTheBuffer) {
  ztest::fill_pattern();
  win w = window(5, 5, 8, 15);
  box(&w);
  w.makeit = 0;
  box(&w);
  // makeit is still 0, so this is a second removal. The first one used up the saved cells, leaving
  // only blanking.
  box(&w);
  EXPECT_EQ(row_text(6, 5, 15), std::string(11, ' '));
  EXPECT_EQ(attr_at(6, 5), 0x1F);
}

TEST_F(Box, ResetFreesTheBuffersOfWindowsLeftUp) {
  win a = window(1, 1, 5, 5);
  win b = window(2, 2, 9, 40);
  box(&a);
  box(&b);
  ASSERT_NE(a.saveaddr, nullptr);
  ui_reset_state();  // the leak checker of the sanitizer build sees the rest
  // A window opened after the reset has to be drawn and removed as usual; a and b are not taken
  // down again.
  win c = window(3, 3, 6, 6);
  box(&c);
  c.makeit = 0;
  box(&c);
}

}  // namespace
