// Lines, re-colouring and reading rows back, cell by cell against the grid.
#include <gtest/gtest.h>

#include <cstring>

#include "support/screen_fixture.h"

namespace {

using ztest::attr_at;
using ztest::char_at;
using ztest::row_text;
using ztest::ScreenTest;

class Lines : public ScreenTest {};

struct Range {
  int a, b;
};

TEST_F(Lines, HorizontalAndVerticalDrawTheSameInEitherOrder) {
  for (Range r : {Range{5, 20}, Range{20, 5}, Range{7, 7}}) {
    SCOPED_TRACE(testing::Message() << r.a << " to " << r.b);
    ztest::fill_pattern();
    const auto before = plat::video_snapshot();
    h_line(3, r.a, r.b, '=', 0x1E);
    v_line(40, r.a, r.b, '|', 0x2F);
    const int lo = std::min(r.a, r.b), hi = std::max(r.a, r.b);
    for (int row = 0; row < plat::kRows; ++row)
      for (int col = 0; col < plat::kCols; ++col) {
        const plat::Cell got = plat::video_peek(row, col);
        if (row == 3 && col >= lo && col <= hi)
          EXPECT_EQ(got, (plat::Cell{'=', 0x1E})) << row << "," << col;
        else if (col == 40 && row >= lo && row <= hi)
          EXPECT_EQ(got, (plat::Cell{'|', 0x2F})) << row << "," << col;
        else
          EXPECT_EQ(got, before.cells[row][col]) << row << "," << col;
      }
  }
}

TEST_F(Lines, LinesLeaveTheCursorOnTheLastCellDrawn) {
  int row = 0, col = 0;
  h_line(4, 30, 10, '-', 0x07);  // drawn left to right after the exchange
  getcur(&row, &col);
  EXPECT_EQ(row, 4);
  EXPECT_EQ(col, 30);
  v_line(12, 20, 6, '|', 0x07);  // top to bottom
  getcur(&row, &col);
  EXPECT_EQ(row, 20);
  EXPECT_EQ(col, 12);
}

TEST_F(Lines, TermLinePutsItsEndPiecesOnTheColumnsPassed) {
  // Across, with the columns reversed: the line covers 10..30, the first end
  // piece lands on 30 and the second on 10.
  term_line(8, 30, 8, 10, '\xCD', '\xCC', '\xB9', 0x1F);
  EXPECT_EQ(row_text(8, 10, 30), "\xB9" + std::string(19, '\xCD') + "\xCC");
  EXPECT_EQ(char_at(8, 9), ' ');
  EXPECT_EQ(char_at(8, 31), ' ');
  for (int c = 10; c <= 30; ++c) EXPECT_EQ(attr_at(8, c), 0x1F);

  // Down column col1; col2 only places the second end piece.
  term_line(2, 50, 6, 55, '\xBA', '\xCB', '\xCA', 0x1F);
  EXPECT_EQ(char_at(2, 50), 0xCB);
  for (int r = 3; r <= 6; ++r) EXPECT_EQ(char_at(r, 50), 0xBA) << r;
  EXPECT_EQ(char_at(6, 55), 0xCA);
  EXPECT_EQ(char_at(2, 55), ' ');
}

TEST_F(Lines, CgetstrReadsARowAndKeepsTheLastAttribute) {
  cputstr(5, 10, "AB", 0x1E);
  cputstr(5, 12, "C", 0x4F);
  char text[81];
  unsigned char attr = 0;
  cgetstr(5, 10, 12, text, &attr);
  EXPECT_STREQ(text, "ABC");
  EXPECT_EQ(attr, 0x4F);

  // The key-help row saved whole: 80 characters and the NUL.
  cputstr(24, 0, "help", 0x70);
  char line[81];
  std::memset(line, 'x', sizeof line);
  cgetstr(24, 0, 79, line, &attr);
  EXPECT_EQ(std::strlen(line), 80u);
  EXPECT_EQ(std::string(line, 4), "help");
  EXPECT_EQ(attr, 0x07);

  // Reversed: only the NUL, the attribute byte untouched.
  char one[4] = {'q', 'q', 'q', 'q'};
  attr = 0x5A;
  cgetstr(5, 12, 10, one, &attr);
  EXPECT_EQ(one[0], '\0');
  EXPECT_EQ(one[1], 'q');
  EXPECT_EQ(attr, 0x5A);
}

TEST_F(Lines, ChngAttrRecoloursAndSwappingTheArraysRestores) {
  ztest::fill_pattern();
  const auto before = plat::video_snapshot();
  unsigned char bar[80], old[80];
  std::memset(bar, 0x70, sizeof bar);
  std::memset(old, 0, sizeof old);
  chng_attr(9, 20, 29, bar, old);
  for (int c = 0; c < plat::kCols; ++c) {
    const bool in = c >= 20 && c <= 29;
    EXPECT_EQ(char_at(9, c), before.cells[9][c].ch) << c;
    EXPECT_EQ(attr_at(9, c), in ? 0x70 : before.cells[9][c].attr) << c;
    if (in) {
      EXPECT_EQ(old[c - 20], before.cells[9][c].attr) << c;
    }
  }
  unsigned char scratch[80];
  chng_attr(9, 20, 29, old, scratch);
  EXPECT_TRUE(ztest::same_cells(plat::video_snapshot(), before));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(scratch[i], 0x70);

  // Reversed columns change nothing and touch neither array.
  std::memset(old, 0xEE, sizeof old);
  chng_attr(9, 29, 20, bar, old);
  EXPECT_TRUE(ztest::same_cells(plat::video_snapshot(), before));
  EXPECT_EQ(old[0], 0xEE);
}

}  // namespace
