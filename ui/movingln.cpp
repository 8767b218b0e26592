// The busy indicator: one cell cycling through the four characters of arr,
// drawn from the timer tick (MyTimer in busy_indicator.cpp).
#include "platform/video.h"
#include "ui/ui.h"

const char arr[4] = {'\xB3', '\x5C', '\xC4', '\x2F'};  // │ \ ─ /
std::atomic<uint16_t> curch{0};

// Draws the next character at (row, col) and puts the cursor back where it
// was. The grid is held for the whole step, so a flow that is between
// placing the cursor and writing its cell still writes where it meant to.
void movingline(int row, int col, unsigned char attrnew, unsigned int cur) {
  plat::VideoHold hold;
  int oldrow = 0, oldcol = 0;
  getcur(&oldrow, &oldcol);
  if (cur) cur_on_off(0);
  setcur(row, col);
  const uint16_t n = curch.load();
  cputch(arr[n & 3], attrnew);
  curch.store(static_cast<uint16_t>((n + 1) & 3));
  setcur(oldrow, oldcol);
  if (cur) cur_on_off(1);
}
