#include "platform/video.h"
#include "ui/ui.h"

// Row and column as the video service gives them back: 0 to 255.
void getcur(int* row, int* col) { plat::video_get_cursor(row, col); }
