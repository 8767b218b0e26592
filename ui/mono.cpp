// Which display is attached: the video service's current mode tells.
#include "platform/video.h"
#include "ui/ui.h"

// 1 when the current mode is 7 (80 x 25 monochrome text). Asks every time.
int isitmono() { return plat::video_get_mode() == 7 ? 1 : 0; }

int getvideomode() { return plat::video_get_mode() & 0xFF; }
