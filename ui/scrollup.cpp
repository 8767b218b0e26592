#include "platform/video.h"
#include "ui/ui.h"

// Scrolls the rectangle up by `cnt` lines (its low byte), freeing blank lines
// of `attr` at the bottom; 0 blanks the whole rectangle. Rows first, then
// columns.
void scrollup(int row1, int row2, int col1, int col2, unsigned int cnt, unsigned char attr) {
  plat::video_scroll_up(row1, col1, row2, col2, static_cast<uint8_t>(cnt), attr);
}
