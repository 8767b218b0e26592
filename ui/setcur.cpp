/*
 * Places the cursor at the cell where cputch and cgetch, which take no position, then work.
 */
#include "platform/video.h"
#include "ui/ui.h"

void setcur(int row, int col) { plat::video_set_cursor(row, col); }
