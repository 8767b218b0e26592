// Checks of what the application's windows put on the screen: framed
// rectangles, texts in code page 437 with their attribute, blank areas,
// drop shadows and the key-help row. Each gives an AssertionResult that
// names the first cell that differs.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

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

}  // namespace ztest
