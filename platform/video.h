// The PC's text screen: a 25 x 80 grid of (code page 437 byte, attribute)
// cells with one cursor and a video mode. These calls mirror the BIOS video
// service the program was written for; every read and write of the program
// goes through them. The grid is locked internally, so a timer handler may
// draw while the main flow is between two calls.
#pragma once
#include <cstdint>
#include <span>

namespace plat {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// Video service (int 10h). Positions are (row, column) from (0, 0); only the
// low byte of each coordinate counts, as with the BIOS. Cells outside the
// grid are ignored on write and read back as blank 0x07.
void video_set_mode(uint8_t mode);                        // 00h: clears the screen
int video_get_mode();                                     // 0Fh: 3 colour, 7 monochrome
void video_set_cursor_shape(uint8_t start, uint8_t end);  // 01h: start 0xFF (bit 5) hides it
void video_get_cursor_shape(uint8_t* start, uint8_t* end);
bool video_cursor_visible();
void video_set_cursor(int row, int col);    // 02h
void video_get_cursor(int* row, int* col);  // 03h
void video_scroll_up(int row1, int col1, int row2, int col2, uint8_t count,
                     uint8_t attr);                               // 06h: count 0 blanks
void video_read_cell(uint8_t* ch, uint8_t* attr);                 // 08h: at the cursor
void video_write_cell(uint8_t ch, uint8_t attr, unsigned count);  // 09h: at the cursor,
                                                                  // along rows; cursor stays
// Video memory access for save-under: (row2-row1+1)*(col2-col1+1) cells,
// two bytes each (character, attribute), row by row.
void video_copy_out(int row1, int col1, int row2, int col2, std::span<uint8_t> out);
void video_copy_in(int row1, int col1, int row2, int col2, std::span<const uint8_t> in);
void video_clear();  // all cells blank 0x07

// Holds the grid for a sequence of calls made on this thread, as an
// interrupt handler's drawing looks to the flow it interrupts: no other
// thread reads or writes the grid or the cursor until the hold ends. The
// busy indicator holds it while it moves the cursor away and back.
class VideoHold {
 public:
  VideoHold();
  ~VideoHold();
  VideoHold(const VideoHold&) = delete;
  VideoHold& operator=(const VideoHold&) = delete;
};

// For tests and presenters: a consistent copy of the whole grid.
struct ScreenState {
  Cell cells[kRows][kCols];
  int cursor_row = 0, cursor_col = 0;
  uint8_t cursor_start = 0x06, cursor_end = 0x07;
  int mode = 3;
  bool cursor_visible() const { return (cursor_start & 0x20) == 0 && cursor_start != 0xFF; }
};
ScreenState video_snapshot();
Cell video_peek(int row, int col);
// Changes with every write to the grid or the cursor; presenters skip work
// when it has not moved.
uint64_t video_generation();

// The display attached: monochrome (mode 7 at power-on) or colour (mode 3).
void video_power_on(bool monochrome);

}  // namespace plat
