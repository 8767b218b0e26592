#include "platform/video.h"
#include "ui/ui.h"

// One cell at the cursor; the cursor stays.
void cputch(char ch, unsigned char attr) {
  plat::video_write_cell(static_cast<uint8_t>(ch), attr, 1);
}
