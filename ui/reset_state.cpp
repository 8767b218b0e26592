// Puts every toolkit variable back to its load-time value, so that a new
// run of the program in the same process starts as a freshly loaded one.
#include "ui/ui.h"

void ui_reset_state() {
  for (int i = 0; i < 16; ++i) {
    fcolor[i] = static_cast<uint8_t>(i);
    bcolor[i] = static_cast<uint8_t>(i < 8 ? i * 0x10 : 0x70);
  }
  curch = 0;
  IndicatorRow = 0;
  IndicatorCol = 0;
  IndicatorAttr = 0;
  TickCounter = 0;
  SavedTimerVector = nullptr;
  release_saveunders();
  shadow_reset_state();
}
