// A fresh display and toolkit for tests that draw on the screen: a colour or
// monochrome display powered on, toolkit state as loaded, and helpers that
// read the grid back as text and attributes.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/video.h"
#include "ui/ui.h"

namespace ztest {

// The characters of row `row` from col1 to col2 inclusive.
inline std::string row_text(int row, int col1 = 0, int col2 = plat::kCols - 1) {
  std::string s;
  for (int c = col1; c <= col2; ++c) s += static_cast<char>(plat::video_peek(row, c).ch);
  return s;
}

inline uint8_t attr_at(int row, int col) { return plat::video_peek(row, col).attr; }
inline uint8_t char_at(int row, int col) { return plat::video_peek(row, col).ch; }

// Fills every cell with a distinct (character, attribute) pair, so that any
// cell written or moved shows.
inline void fill_pattern() {
  for (int r = 0; r < plat::kRows; ++r)
    for (int c = 0; c < plat::kCols; ++c) {
      plat::video_set_cursor(r, c);
      plat::video_write_cell(static_cast<uint8_t>('!' + (r * 7 + c) % 90),
                             static_cast<uint8_t>(0x11 + (r * 3 + c) % 0x6E), 1);
    }
}

inline bool same_cells(const plat::ScreenState& a, const plat::ScreenState& b) {
  for (int r = 0; r < plat::kRows; ++r)
    for (int c = 0; c < plat::kCols; ++c)
      if (!(a.cells[r][c] == b.cells[r][c])) return false;
  return true;
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { power_on(false); }
  void power_on(bool monochrome) {
    plat::video_power_on(monochrome);
    ui_reset_state();
  }
};

}  // namespace ztest
