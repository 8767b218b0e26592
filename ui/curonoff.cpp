#include "platform/video.h"
#include "ui/ui.h"

// 0 hides the cursor; otherwise the underline shape of the display attached.
void cur_on_off(unsigned int onflag) {
  if (onflag == 0)
    plat::video_set_cursor_shape(0xFF, 0xFF);
  else if (isitmono())
    plat::video_set_cursor_shape(0x0B, 0x0C);
  else
    plat::video_set_cursor_shape(0x06, 0x07);
}
