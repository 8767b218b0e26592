#include "platform/video.h"
#include "ui/ui.h"

// The cell under the cursor.
void cgetch(char* ch, unsigned char* attr) {
  uint8_t c = 0;
  uint8_t a = 0;
  plat::video_read_cell(&c, &a);
  *ch = static_cast<char>(c);
  *attr = a;
}
