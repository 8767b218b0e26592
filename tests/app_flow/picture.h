// An expected screen, built by painting text onto a background, and a cell
// by cell comparison with the grid that names every cell that differs.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "platform/video.h"

namespace ztest {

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

// Every cell of the grid against the picture; cells in `skip_row` from
// `skip_col1` to `skip_col2` are left out (the clock, for example).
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
