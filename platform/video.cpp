/*
 * Keeps one process-wide text screen in memory: cells, cursor, cursor shape and mode. The public
 * calls reach it through display() and take its recursive lock, except video_generation, which
 * reads an atomic counter. Calls that change the screen bump that counter under the lock, so a
 * presenter can poll the number and take a snapshot only when it has moved.
 */
#include "platform/video.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace plat {
namespace {

struct Display {
  std::recursive_mutex lock;  // recursive: see VideoHold
  std::atomic<uint64_t> generation{0};
  ScreenState s;
  bool monochrome_display = false;
};

Display& display() {
  static Display d;
  return d;
}

bool on_screen(int row, int col) { return row >= 0 && row < kRows && col >= 0 && col < kCols; }

void blank_all(ScreenState& s) {
  for (auto& row : s.cells)
    for (auto& c : row) c = Cell{};
}

}  // namespace

void video_power_on(bool monochrome) {
  Display& d = display();
  std::lock_guard g(d.lock);
  ++d.generation;
  d.monochrome_display = monochrome;
  d.s = ScreenState{};
  d.s.mode = monochrome ? 7 : 3;
  if (monochrome) {
    d.s.cursor_start = 0x0B;
    d.s.cursor_end = 0x0C;
  }
}

void video_set_mode(uint8_t mode) {
  Display& d = display();
  std::lock_guard g(d.lock);
  ++d.generation;
  d.s.mode = mode;
  blank_all(d.s);
  d.s.cursor_row = d.s.cursor_col = 0;
}

int video_get_mode() {
  Display& d = display();
  std::lock_guard g(d.lock);
  return d.s.mode;
}

void video_set_cursor_shape(uint8_t start, uint8_t end) {
  Display& d = display();
  std::lock_guard g(d.lock);
  ++d.generation;
  d.s.cursor_start = start;
  d.s.cursor_end = end;
}

void video_get_cursor_shape(uint8_t* start, uint8_t* end) {
  Display& d = display();
  std::lock_guard g(d.lock);
  *start = d.s.cursor_start;
  *end = d.s.cursor_end;
}

bool video_cursor_visible() {
  Display& d = display();
  std::lock_guard g(d.lock);
  return d.s.cursor_visible();
}

void video_set_cursor(int row, int col) {
  Display& d = display();
  std::lock_guard g(d.lock);
  ++d.generation;
  // Kept to 0 to 255, not to the grid: row 30 is stored as 30 and puts the cursor off screen, so
  // the cell calls must test on_screen before indexing.
  d.s.cursor_row = row & 0xFF;
  d.s.cursor_col = col & 0xFF;
}

void video_get_cursor(int* row, int* col) {
  Display& d = display();
  std::lock_guard g(d.lock);
  *row = d.s.cursor_row;
  *col = d.s.cursor_col;
}

void video_scroll_up(int row1, int col1, int row2, int col2, uint8_t count, uint8_t attr) {
  Display& d = display();
  std::lock_guard g(d.lock);
  ++d.generation;
  row1 &= 0xFF;
  col1 &= 0xFF;
  row2 &= 0xFF;
  col2 &= 0xFF;
  row2 = std::min(row2, kRows - 1);
  col2 = std::min(col2, kCols - 1);
  if (row1 > row2 || col1 > col2) return;
  int height = row2 - row1 + 1;
  // With n equal to the height no row has a source inside the window and all of it is blanked. For
  // rows 5 to 10 and count 2, row 5 takes row 7, and rows 9 and 10 are filled with attr. Going top
  // to bottom reads each source row before it is overwritten.
  int n = (count == 0 || count >= height) ? height : count;
  for (int r = row1; r <= row2; ++r) {
    for (int c = col1; c <= col2; ++c) {
      int from = r + n;
      d.s.cells[r][c] = (from <= row2) ? d.s.cells[from][c] : Cell{' ', attr};
    }
  }
}

void video_read_cell(uint8_t* ch, uint8_t* attr) {
  Display& d = display();
  std::lock_guard g(d.lock);
  Cell c = on_screen(d.s.cursor_row, d.s.cursor_col) ? d.s.cells[d.s.cursor_row][d.s.cursor_col]
                                                     : Cell{};
  *ch = c.ch;
  *attr = c.attr;
}

void video_write_cell(uint8_t ch, uint8_t attr, unsigned count) {
  Display& d = display();
  std::lock_guard g(d.lock);
  ++d.generation;
  int row = d.s.cursor_row, col = d.s.cursor_col;
  if (!on_screen(row, col)) return;
  long index = long{row} * kCols + col;
  // Clips at the last cell instead of wrapping to the top: from row 24, column 78, index is 1998,
  // and a count of 5 stops at 2000 after two cells.
  long last = std::min<long>(index + count, long{kRows} * kCols);
  for (; index < last; ++index) d.s.cells[index / kCols][index % kCols] = Cell{ch, attr};
}

void video_copy_out(int row1, int col1, int row2, int col2, std::span<uint8_t> out) {
  Display& d = display();
  std::lock_guard g(d.lock);
  size_t i = 0;
  for (int r = row1; r <= row2; ++r)
    for (int c = col1; c <= col2; ++c) {
      if (i + 2 > out.size()) return;
      Cell cell = on_screen(r, c) ? d.s.cells[r][c] : Cell{};
      out[i++] = cell.ch;
      out[i++] = cell.attr;
    }
}

void video_copy_in(int row1, int col1, int row2, int col2, std::span<const uint8_t> in) {
  Display& d = display();
  std::lock_guard g(d.lock);
  ++d.generation;
  size_t i = 0;
  for (int r = row1; r <= row2; ++r)
    for (int c = col1; c <= col2; ++c) {
      if (i + 2 > in.size()) return;
      if (on_screen(r, c)) d.s.cells[r][c] = Cell{in[i], in[i + 1]};
      // Cells off the grid still use up their two bytes, which keeps the buffer in step with the
      // layout video_copy_out produces.
      i += 2;
    }
}

void video_clear() {
  Display& d = display();
  std::lock_guard g(d.lock);
  ++d.generation;
  blank_all(d.s);
}

// The lock stays held until the destructor, which must run on the same thread; calls made there
// meanwhile just lock it once more.
VideoHold::VideoHold() { display().lock.lock(); }
VideoHold::~VideoHold() { display().lock.unlock(); }

ScreenState video_snapshot() {
  Display& d = display();
  std::lock_guard g(d.lock);
  return d.s;
}

// Read without the lock. A writer bumps the number before it releases the lock, so a snapshot
// taken after seeing the new number includes that write.
uint64_t video_generation() { return display().generation.load(); }

Cell video_peek(int row, int col) {
  Display& d = display();
  std::lock_guard g(d.lock);
  return on_screen(row, col) ? d.s.cells[row][col] : Cell{};
}

}  // namespace plat
