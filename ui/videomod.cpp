#include "platform/video.h"
#include "ui/ui.h"

// Sets the video mode; the screen is cleared.
void videomode(unsigned char mode) { plat::video_set_mode(mode); }
