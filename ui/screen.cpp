// The screen primitives: video mode and display, cursor, single cells, rows
// and columns of cells, scrolling. Most forward one call to the platform's
// video service; everything else in the toolkit draws through these.
#include <utility>

#include "platform/video.h"
#include "ui/ui.h"

// ---- video mode and display --------------------------------------------------

// Sets the video mode; the screen is cleared.
void videomode(unsigned char mode) { plat::video_set_mode(mode); }

// 1 when the current mode is 7 (80 x 25 monochrome text). Asks every time.
int isitmono() { return plat::video_get_mode() == 7 ? 1 : 0; }

int getvideomode() { return plat::video_get_mode() & 0xFF; }

// ---- cursor ------------------------------------------------------------------

// 0 hides the cursor; otherwise the underline shape of the display attached.
void cur_on_off(unsigned int onflag) {
  if (onflag == 0)
    plat::video_set_cursor_shape(0xFF, 0xFF);
  else if (isitmono())
    plat::video_set_cursor_shape(0x0B, 0x0C);
  else
    plat::video_set_cursor_shape(0x06, 0x07);
}

void setcur(int row, int col) { plat::video_set_cursor(row, col); }

// Row and column as the video service gives them back: 0 to 255.
void getcur(int* row, int* col) { plat::video_get_cursor(row, col); }

// ---- cells at the cursor -------------------------------------------------------

// The cell under the cursor.
void cgetch(char* ch, unsigned char* attr) {
  uint8_t c = 0;
  uint8_t a = 0;
  plat::video_read_cell(&c, &a);
  *ch = static_cast<char>(c);
  *attr = a;
}

// One cell at the cursor; the cursor stays.
void cputch(char ch, unsigned char attr) {
  plat::video_write_cell(static_cast<uint8_t>(ch), attr, 1);
}

// `count` copies of one cell from the cursor on, along the row and into the
// following rows; cells past the end of the screen are dropped. The cursor
// stays.
void cputchs(char ch, unsigned char attr, unsigned int count) {
  plat::video_write_cell(static_cast<uint8_t>(ch), attr, count);
}

// ---- rows and columns of cells -------------------------------------------------

// Writes a string to the right of (row, col), one cell per byte: no byte is
// a control character and nothing wraps. The cursor ends on the last cell
// written (and stays where it was for an empty string).
void cputstr(int row, int col, const char* str, unsigned char attr) {
  for (; *str != '\0'; ++str, ++col) {
    setcur(row, col);
    cputch(*str, attr);
  }
}

// Reads row `row` from col1 to col2 inclusive into `str` (col2 - col1 + 2
// bytes with the NUL). `*attr` ends as the attribute of the last cell read
// and is left alone when nothing is read.
void cgetstr(int row, int col1, int col2, char* str, unsigned char* attr) {
  for (int col = col1; col <= col2; ++col) {
    setcur(row, col);
    cgetch(str++, attr);
  }
  *str = '\0';
}

// Re-colours row `row` from col1 to col2 and keeps the characters; the old
// attributes go into p_old_attr, one byte a column. Calling it again with
// the arrays swapped puts the row back.
void chng_attr(int row, int col1, int col2, unsigned char* p_new_attr, unsigned char* p_old_attr) {
  for (int col = col1; col <= col2; ++col) {
    char ch = 0;
    setcur(row, col);
    cgetch(&ch, p_old_attr++);
    cputch(ch, *p_new_attr++);
  }
}

// `ch` along row `row` from the lesser column to the greater, both included.
void h_line(int row, int col1, int col2, char ch, unsigned char attr) {
  if (col2 < col1) std::swap(col1, col2);
  for (int col = col1; col <= col2; ++col) {
    setcur(row, col);
    cputch(ch, attr);
  }
}

// `filler` down column `col` from the lesser row to the greater, both
// included. The column comes first.
void v_line(int col, int row1, int row2, char filler, unsigned char attr) {
  if (row2 < row1) std::swap(row1, row2);
  for (int row = row1; row <= row2; ++row) {
    setcur(row, col);
    cputch(filler, attr);
  }
}

// A line with end pieces: across when the rows are equal, else down column
// col1; then ch1 at (row1, col1) and ch2 at (row2, col2) over its ends.
void term_line(int row1, int col1, int row2, int col2, char ch, char ch1, char ch2,
               unsigned char attr) {
  if (row1 == row2)
    h_line(row1, col1, col2, ch, attr);
  else
    v_line(col1, row1, row2, ch, attr);
  setcur(row1, col1);
  cputch(ch1, attr);
  setcur(row2, col2);
  cputch(ch2, attr);
}

// ---- scrolling -----------------------------------------------------------------

// Scrolls the rectangle up by `cnt` lines (its low byte), freeing blank lines
// of `attr` at the bottom; 0 blanks the whole rectangle. Rows first, then
// columns.
void scrollup(int row1, int row2, int col1, int col2, unsigned int cnt, unsigned char attr) {
  plat::video_scroll_up(row1, col1, row2, col2, static_cast<uint8_t>(cnt), attr);
}

// One line up inside the window's frame; the margins play no part.
void scroll(win* w) { scrollup(w->tlx + 1, w->brx - 1, w->tly + 1, w->bry - 1, 1, w->windowcolor); }

// ---- records -------------------------------------------------------------------

// Records are cleared byte by byte before they are filled in.
int zerofill(char* p, int n) {
  for (int i = 0; i < n; ++i) p[i] = 0;
  return 0;
}
