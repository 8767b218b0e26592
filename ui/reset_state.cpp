// Puts every toolkit variable back to its load-time value, so that a new
// run of the program in the same process starts as a freshly loaded one.
#include "ui/ui.h"

void ui_reset_state() {
  colors_reset_state();
  curch = 0;
  IndicatorRow = 0;
  IndicatorCol = 0;
  IndicatorAttr = 0;
  TickCounter = 0;
  SavedTimerVector = nullptr;
  release_saveunders();
  shadow_reset_state();
}
