// Checks of what the application puts on the screen: a whole expected
// screen (a Picture, painted onto a background) compared cell by cell, and
// the parts of one: framed rectangles, texts in code page 437 with their
// attribute, blank areas, drop shadows and the key-help row. Every check
// names the cells that differ.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "platform/video.h"

namespace ztest {

inline std::string cell_text(int row, int col) {
  const plat::Cell c = plat::video_peek(row, col);
  char buf[64];
  std::snprintf(buf, sizeof buf, "(%d,%d) holds 0x%02X attr 0x%02X", row, col, c.ch, c.attr);
  return buf;
}

inline ::testing::AssertionResult cell_is(int row, int col, uint8_t ch, uint8_t attr) {
  const plat::Cell c = plat::video_peek(row, col);
  if (c.ch == ch && c.attr == attr) return ::testing::AssertionSuccess();
  char buf[48];
  std::snprintf(buf, sizeof buf, ", want 0x%02X attr 0x%02X", ch, attr);
  return ::testing::AssertionFailure() << cell_text(row, col) << buf;
}

// `text` (code page 437 bytes) from (row, col), every cell in `attr`.
inline ::testing::AssertionResult text_is(int row, int col, std::string_view text, uint8_t attr) {
  for (size_t i = 0; i < text.size(); ++i) {
    auto r = cell_is(row, col + static_cast<int>(i), static_cast<uint8_t>(text[i]), attr);
    if (!r) return r << " in \"" << std::string(text) << "\"";
  }
  return ::testing::AssertionSuccess();
}

// The characters of a row from col1 to col2, as code page 437 bytes.
inline std::string row_chars(int row, int col1 = 0, int col2 = plat::kCols - 1) {
  std::string s;
  for (int c = col1; c <= col2; ++c) s += static_cast<char>(plat::video_peek(row, c).ch);
  return s;
}

inline ::testing::AssertionResult blank_is(int row, int col1, int col2, uint8_t attr) {
  return text_is(row, col1, std::string(static_cast<size_t>(col2 - col1 + 1), ' '), attr);
}

// A double-line frame from (top, left) to (bottom, right) in `attr`.
inline ::testing::AssertionResult frame_is(int top, int left, int bottom, int right, uint8_t attr,
                                           bool skip_top_line = false) {
  const std::string across(static_cast<size_t>(right - left - 1), '\xCD');
  ::testing::AssertionResult r = cell_is(top, left, 0xC9, attr);
  if (r) r = cell_is(top, right, 0xBB, attr);
  if (r) r = cell_is(bottom, left, 0xC8, attr);
  if (r) r = cell_is(bottom, right, 0xBC, attr);
  if (r && !skip_top_line) r = text_is(top, left + 1, across, attr);
  if (r) r = text_is(bottom, left + 1, across, attr);
  for (int row = top + 1; r && row < bottom; ++row) {
    r = cell_is(row, left, 0xBA, attr);
    if (r) r = cell_is(row, right, 0xBA, attr);
  }
  return r;
}

// The drop shadow of a window from (top, left) to (bottom, right): the
// column left of it from top + 1 to bottom + 1 and the row below it from
// left to right - 1, black blanks.
inline ::testing::AssertionResult shadow_is(int top, int left, int bottom, int right) {
  for (int row = top + 1; row <= bottom + 1; ++row) {
    auto r = cell_is(row, left - 1, ' ', 0x00);
    if (!r) return r << " (shadow column)";
  }
  for (int col = left; col <= right - 1; ++col) {
    auto r = cell_is(bottom + 1, col, ' ', 0x00);
    if (!r) return r << " (shadow row)";
  }
  return ::testing::AssertionSuccess();
}

// Row 24 covered by the rule line while a modal window is up.
inline ::testing::AssertionResult rule_line_is(uint8_t attr) {
  return text_is(24, 0, std::string(80, '\xCD'), attr);
}

// An expected screen, built by painting text onto a background.
class Picture {
 public:
  Picture(uint8_t ch, uint8_t attr) {
    for (auto& row : cells_)
      for (auto& c : row) c = {ch, attr};
  }
  // Paints code page 437 bytes from (row, col) rightwards.
  Picture& put(int row, int col, std::string_view cp437, uint8_t attr) {
    for (char ch : cp437) cells_[row][col++] = {static_cast<uint8_t>(ch), attr};
    return *this;
  }
  Picture& fill(int row, int col1, int col2, uint8_t ch, uint8_t attr) {
    for (int c = col1; c <= col2; ++c) cells_[row][c] = {ch, attr};
    return *this;
  }
  Picture& column(int col, int row1, int row2, uint8_t ch, uint8_t attr) {
    for (int r = row1; r <= row2; ++r) cells_[r][col] = {ch, attr};
    return *this;
  }
  // A double frame from (r1, c1) to (r2, c2), inside left as it is.
  Picture& frame(int r1, int c1, int r2, int c2, uint8_t attr) {
    fill(r1, c1 + 1, c2 - 1, 0xCD, attr).fill(r2, c1 + 1, c2 - 1, 0xCD, attr);
    column(c1, r1 + 1, r2 - 1, 0xBA, attr).column(c2, r1 + 1, r2 - 1, 0xBA, attr);
    cells_[r1][c1] = {0xC9, attr};
    cells_[r1][c2] = {0xBB, attr};
    cells_[r2][c1] = {0xC8, attr};
    cells_[r2][c2] = {0xBC, attr};
    return *this;
  }
  const plat::Cell& at(int row, int col) const { return cells_[row][col]; }

 private:
  plat::Cell cells_[plat::kRows][plat::kCols];
};

// Every cell of the screen against the picture; cells in `skip_row` from
// `skip_col1` to `skip_col2` are left out (the clock, for example). The
// first 12 cells that differ are named.
inline void expect_screen(const Picture& want, int skip_row = -1, int skip_col1 = 0,
                          int skip_col2 = -1) {
  plat::ScreenState s = plat::video_snapshot();
  int differences = 0;
  std::string report;
  for (int r = 0; r < plat::kRows; ++r)
    for (int c = 0; c < plat::kCols; ++c) {
      if (r == skip_row && c >= skip_col1 && c <= skip_col2) continue;
      const plat::Cell& w = want.at(r, c);
      const plat::Cell& g = s.cells[r][c];
      if (w == g) continue;
      if (++differences <= 12) {
        char line[96];
        std::string wg, gg;
        plat::append_utf8(wg, plat::cp437_to_unicode(w.ch));
        plat::append_utf8(gg, plat::cp437_to_unicode(g.ch));
        std::snprintf(line, sizeof line, "  (%d, %d): want '%s' %02X, got '%s' %02X\n", r, c,
                      wg.c_str(), w.attr, gg.c_str(), g.attr);
        report += line;
      }
    }
  EXPECT_EQ(differences, 0) << "cells that differ (first 12):\n" << report;
}

}  // namespace ztest
