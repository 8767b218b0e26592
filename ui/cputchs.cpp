#include "platform/video.h"
#include "ui/ui.h"

// `count` copies of one cell from the cursor on, along the row and into the
// following rows; cells past the end of the screen are dropped. The cursor
// stays.
void cputchs(char ch, unsigned char attr, unsigned int count) {
  plat::video_write_cell(static_cast<uint8_t>(ch), attr, count);
}
