// Text written into windows: margins, deferred wrap, line breaks, scrolling.
#include <gtest/gtest.h>

#include "support/screen_fixture.h"
#include "support/window_record.h"

namespace {

using ztest::attr_at;
using ztest::row_text;
using ztest::ScreenTest;
using ztest::window;

// Each test starts with an empty framed window and the text position on its first inside cell;
// positions are absolute screen rows and columns.
class Wadd : public ScreenTest {
 protected:
  // Inside rows 11..14, text columns 21..28 (wrap column 29), last text row 14.
  void SetUp() override {
    ScreenTest::SetUp();
    w = window(10, 20, 15, 30);
    box(&w);
    // box draws the frame but leaves row and col alone, so the start position has to be set by
    // hand.
    w.row = 11;
    w.col = 21;
  }
  void TearDown() override { ztest::take_down(w); }
  std::string text(int row) { return row_text(row, 21, 28); }
  win w;
};

// Eight letters fill columns 21..28 and "ijkl" takes 21..24 of row 12, so the position ends at
// column 25. That cell is still unwritten and keeps the fill from box, 0x1F, next to the 0x71 of
// the text.
TEST_F(Wadd, WrapsAtTheRightMarginInTheBorderColour) {
  waddstr(&w, "abcdefghijkl");
  EXPECT_EQ(text(11), "abcdefgh");
  EXPECT_EQ(text(12), "ijkl    ");
  EXPECT_EQ(attr_at(12, 21), 0x71);
  EXPECT_EQ(attr_at(12, 25), 0x1F);
  EXPECT_EQ(w.row, 12);
  EXPECT_EQ(w.col, 25);
  int row = 0, col = 0;
  // The screen cursor must agree with the position kept in the record.
  getcur(&row, &col);
  EXPECT_EQ(row, 12);
  EXPECT_EQ(col, 25);
}

TEST_F(Wadd, WrapWaitsForTheNextCharacter) {
  waddstr(&w, "abcdefgh");
  EXPECT_EQ(w.row, 11);
  EXPECT_EQ(w.col, 29);  // on the wrap column until more text comes
  EXPECT_EQ(row_text(11, 29, 30), " \xBA");
}

// The pending wrap is carried out before the line feed acts: the wrap leads to row 12, the line
// feed to row 13.
TEST_F(Wadd, LineFeedAfterAFullLineLeavesAnEmptyLine) {
  waddstr(&w, "abcdefgh\nxy");
  EXPECT_EQ(text(11), "abcdefgh");
  EXPECT_EQ(text(12), "        ");
  EXPECT_EQ(text(13), "xy      ");
}

// Either character alone breaks the line, so "\n\r" counts as two breaks and leaves row 13 empty.
TEST_F(Wadd, CarriageReturnStartsTheNextLine) {
  waddstr(&w, "abc\rde\n\rf");
  EXPECT_EQ(text(11), "abc     ");
  EXPECT_EQ(text(12), "de      ");
  EXPECT_EQ(text(13), "        ");
  EXPECT_EQ(text(14), "f       ");
}

TEST_F(Wadd, TextPastTheLastRowScrollsTheInsideOnly) {
  waddstr(&w, "11111111222222223333333344444444");
  // 32 characters fill all four rows exactly; the wrap is still pending, so nothing has scrolled
  // yet. The "5" below triggers it.
  EXPECT_EQ(w.row, 14);
  waddstr(&w, "56");
  EXPECT_EQ(text(11), "22222222");
  EXPECT_EQ(text(13), "44444444");
  EXPECT_EQ(text(14), "56      ");
  EXPECT_EQ(row_text(10, 20, 30), "\xC9" + std::string(9, '\xCD') + "\xBB");
  EXPECT_EQ(row_text(15, 20, 30), "\xC8" + std::string(9, '\xCD') + "\xBC");
  EXPECT_EQ(row_text(12, 20, 20), "\xBA");
  EXPECT_EQ(attr_at(14, 27), 0x1F);  // the scrolled-in line is in the window colour
}

// Four breaks from row 11 need a fifth row, so "a" is scrolled out and the position stays on row
// 14.
TEST_F(Wadd, LineBreakOnTheLastRowScrolls) {
  waddstr(&w, "a\nb\nc\nd\ne");
  EXPECT_EQ(text(11), "b       ");
  EXPECT_EQ(text(14), "e       ");
  EXPECT_EQ(w.row, 14);
}

TEST_F(Wadd, MarginsPlaceTheTextColumns) {
  ztest::take_down(w);
  w = window(10, 20, 15, 30);
  w.lmarg = 3;  // lines restart in column 23
  w.rmarg = 2;  // wrap at column 28: last text column 27
  w.bmarg = 2;  // last text row 13
  box(&w);
  w.row = 11;
  // The first line starts left of the margin and holds seven letters (21..27); later lines start
  // in column 23 and hold five.
  w.col = 21;
  waddstr(&w, "abcdefghijklmnop");
  EXPECT_EQ(row_text(11, 21, 28), "abcdefg ");
  EXPECT_EQ(row_text(12, 21, 28), "  hijkl ");
  EXPECT_EQ(row_text(13, 21, 28), "  mnop  ");
  waddstr(&w, "qrstu");  // past column 27 of row 13: scrolls
  EXPECT_EQ(row_text(11, 21, 28), "  hijkl ");
  EXPECT_EQ(row_text(12, 21, 28), "  mnopq ");
  EXPECT_EQ(row_text(13, 21, 28), "  rstu  ");
}

// Long texts of the program laid out by their blanks.
TEST(WaddLayout, WarningTextBreaksIntoFiveLinesOfFortyColumns) {
  plat::video_power_on(false);
  ui_reset_state();
  // Text columns 25..64 give 40 a line. The 200 characters contain no line breaks, so the layout
  // rests on wrapping alone.
  win m = window(12, 24, 19, 66);
  box(&m);
  m.row = 13;
  m.col = 25;
  waddstr(&m,
          "         Partition not valid            You have specified the starting/ending  "
          "cylinder more than 1023. Standard DOS   partition can not handle more than 1023 "
          "cylinders. Use ZIDAZUR type partition .");
  const char* lines[] = {
      "         Partition not valid            ", "You have specified the starting/ending  ",
      "cylinder more than 1023. Standard DOS   ", "partition can not handle more than 1023 ",
      "cylinders. Use ZIDAZUR type partition . ",
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(row_text(13 + i, 25, 64), lines[i]) << i;
  EXPECT_EQ(row_text(18, 25, 65), std::string(41, ' '));
  ztest::take_down(m);
}

TEST(WaddLayout, RebootTextOneLinePerLineFeed) {
  plat::video_power_on(false);
  ui_reset_state();
  // The wrap column is 78, leaving 32 text columns. The longest line has 31 characters, so no wrap
  // is pending at its line feed and no extra empty line appears.
  win m = window(12, 45, 21, 79);
  box(&m);
  m.row = 13;
  m.col = 46;
  waddstr(&m,
          "            REBOOT!           \n"
          "                               \n"
          " Disk partition table has been \n"
          " modified.                     \n"
          "                               \n"
          " Press CTRL_ALT_DEL to reboot. \n");
  EXPECT_EQ(row_text(13, 46, 76), "            REBOOT!            ");
  EXPECT_EQ(row_text(15, 46, 76), " Disk partition table has been ");
  EXPECT_EQ(row_text(18, 46, 76), " Press CTRL_ALT_DEL to reboot. ");
  // Six line feeds lead from row 13 to row 19, still above the last text row, 20, so nothing
  // scrolls.
  EXPECT_EQ(m.row, 19);
  EXPECT_EQ(m.col, 46);
  ztest::take_down(m);
}

}  // namespace
