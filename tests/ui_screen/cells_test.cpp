// Cursor, single cells, strings, fills, scrolling and the cursor shape.
#include <gtest/gtest.h>

#include "support/screen_fixture.h"

namespace {

using ztest::attr_at;
using ztest::char_at;
using ztest::row_text;
using ztest::ScreenTest;

// Checks the drawing primitives by writing to the screen and reading cells back. Some of them work
// from the cursor set by setcur and others take their own coordinates, so the tests also watch
// where the cursor ends up. Much of the rest is about limits: what is cut off at the right edge,
// what runs on, and what must stay untouched outside a rectangle or the screen.
class Cells : public ScreenTest {};

TEST_F(Cells, CursorKeepsTheLowByteOfEachCoordinate) {
  int row = -1, col = -1;
  setcur(12, 34);
  getcur(&row, &col);
  EXPECT_EQ(row, 12);
  EXPECT_EQ(col, 34);
  // 259 & 0xFF is 3 and -1 & 0xFF is 255; nothing is clipped to the screen.
  setcur(256 + 3, -1);
  getcur(&row, &col);
  EXPECT_EQ(row, 3);
  EXPECT_EQ(col, 255);
}

TEST_F(Cells, CputchWritesUnderTheCursorWithoutMovingIt) {
  setcur(7, 9);
  cputch('\xB1', 0x17);
  char ch = 0;
  unsigned char attr = 0;
  cgetch(&ch, &attr);
  EXPECT_EQ(static_cast<unsigned char>(ch), 0xB1);
  EXPECT_EQ(attr, 0x17);
  int row = 0, col = 0;
  getcur(&row, &col);
  EXPECT_EQ(row, 7);
  EXPECT_EQ(col, 9);
}

TEST_F(Cells, CputstrWritesBytesAsTheyAreAndNeverWraps) {
  cputstr(3, 75, "a\nb\rcdefg", 0x1F);  // 9 bytes from column 75: 5 fit
  EXPECT_EQ(row_text(3, 75, 79), "a\nb\rc");
  EXPECT_EQ(row_text(4, 0, 5), std::string(6, ' '));
  for (int c = 75; c <= 79; ++c) EXPECT_EQ(attr_at(3, c), 0x1F);
  int row = 0, col = 0;
  // The cursor follows every byte, including those that did not fit: 75 + 9 - 1 = 83.
  getcur(&row, &col);  // on the last cell addressed, off the screen
  EXPECT_EQ(row, 3);
  EXPECT_EQ(col, 83);

  setcur(10, 10);
  const auto before = plat::video_snapshot();
  cputstr(20, 20, "", 0x4F);
  getcur(&row, &col);
  EXPECT_EQ(row, 10);
  EXPECT_EQ(col, 10);
  EXPECT_TRUE(ztest::same_cells(plat::video_snapshot(), before));
}

TEST_F(Cells, CputchsRunsIntoTheNextRowsAndStopsAtTheEndOfTheScreen) {
  setcur(1, 78);
  // Two cells fit on row 1 and the other three continue at the start of row 2, unlike cputstr,
  // which stops at the edge.
  cputchs('*', 0x2E, 5);
  EXPECT_EQ(row_text(1, 77, 79), " **");
  EXPECT_EQ(row_text(2, 0, 3), "*** ");

  // The start-up fill: 2048 cells from (0, 0) fill the 2000 there are.
  setcur(0, 0);
  cputchs('\xB1', 0x17, 2048);
  const auto s = plat::video_snapshot();
  for (int r = 0; r < plat::kRows; ++r)
    for (int c = 0; c < plat::kCols; ++c) EXPECT_EQ(s.cells[r][c], (plat::Cell{0xB1, 0x17}));
  // The fill leaves the cursor where it started.
  EXPECT_EQ(s.cursor_row, 0);
  EXPECT_EQ(s.cursor_col, 0);
}

TEST_F(Cells, WritesOutsideTheScreenTouchNothing) {
  ztest::fill_pattern();
  const auto before = plat::video_snapshot();
  setcur(25, 0);
  cputch('X', 0x4F);
  cputchs('X', 0x4F, 100);
  cputstr(-1, 0, "XYZ", 0x4F);
  // Column 80 of row 0 must not spill into the first cell of row 1.
  cputstr(0, 80, "XYZ", 0x4F);
  h_line(30, 0, 79, 'X', 0x4F);
  v_line(-5, 0, 24, 'X', 0x4F);
  EXPECT_TRUE(ztest::same_cells(plat::video_snapshot(), before));
}

TEST_F(Cells, ScrollupMovesLinesUpAndBlanksWhatItFrees) {
  for (int r = 5; r <= 9; ++r)
    cputstr(r, 0, std::string(12, static_cast<char>('0' + r)).c_str(), 0x07);
  // Rows 5 to 9 and columns 2 to 9 move up by two, so row 5 shows the 7s. Columns 0, 1, 10 and 11
  // keep their own digits, and the freed rows 8 and 9 take the attribute 0x4E.
  scrollup(5, 9, 2, 9, 2, 0x4E);
  EXPECT_EQ(row_text(5, 0, 11), "557777777755");
  EXPECT_EQ(row_text(7, 0, 11), "779999999977");
  EXPECT_EQ(row_text(8, 0, 11), "88        88");
  EXPECT_EQ(attr_at(8, 2), 0x4E);
  EXPECT_EQ(attr_at(9, 9), 0x4E);
  EXPECT_EQ(attr_at(8, 10), 0x07);

  // A count of 0, or one as large as the rectangle, blanks all of it.
  for (unsigned cnt : {0u, 5u, 9u}) {
    // Row 6 is written again each round because the round before blanked it.
    cputstr(6, 0, "abcdefghijkl", 0x07);
    scrollup(5, 9, 2, 9, cnt, 0x30);
    EXPECT_EQ(row_text(6, 0, 11), "ab        kl") << cnt;
    EXPECT_EQ(attr_at(6, 5), 0x30) << cnt;
  }
}

TEST_F(Cells, ScrollMovesTheInsideOfTheFrameOnly) {
  win w{};
  // The x fields hold rows and the y fields columns.
  w.tlx = 10;
  w.brx = 14;
  w.tly = 20;
  w.bry = 30;
  w.lmarg = w.rmarg = w.tmarg = w.bmarg = 3;  // ignored by scroll
  w.windowcolor = 0x1E;
  for (int r = 10; r <= 14; ++r)
    cputstr(r, 20, std::string(11, static_cast<char>('a' + r - 10)).c_str(), 0x07);
  scroll(&w);
  EXPECT_EQ(row_text(10, 20, 30), "aaaaaaaaaaa");
  // Only columns 21 to 29 move, by one line, so the frame's b stays at both ends.
  EXPECT_EQ(row_text(11, 20, 30), "bcccccccccb");
  EXPECT_EQ(row_text(12, 20, 30), "cdddddddddc");
  EXPECT_EQ(row_text(13, 20, 30), "d         d");
  EXPECT_EQ(row_text(14, 20, 30), "eeeeeeeeeee");
  EXPECT_EQ(attr_at(13, 21), 0x1E);
  EXPECT_EQ(attr_at(13, 20), 0x07);
}

TEST_F(Cells, ZerofillClearsExactlyNBytes) {
  struct Case {
    int n;
    const char* after;
  };
  for (Case c : {Case{0, "abcdef"}, Case{-3, "abcdef"}, Case{4, "\0\0\0\0ef"}}) {
    char buf[7] = "abcdef";
    zerofill(buf, c.n);
    // The length is given because a string built from the bare pointer would stop at the first
    // zero byte.
    EXPECT_EQ(std::string(buf, 6), std::string(c.after, 6)) << c.n;
  }
}

}  // namespace
