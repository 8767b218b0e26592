// The timer-tick hook of the busy indicator and the state it shares with
// the main flow: installed at vector 1Ch while the indicator runs, the hook
// advances the indicator (movingline) on every sixth tick.
#include "platform/interrupts.h"
#include "ui/ui.h"

std::atomic<int16_t> IndicatorRow{0};
std::atomic<int16_t> IndicatorCol{0};
std::atomic<int16_t> IndicatorAttr{0};
std::atomic<uint16_t> TickCounter{0};
std::atomic<void (*)()> SavedTimerVector{nullptr};

// Starts the indicator in (row, col) with attribute attr (its low byte).
// While it is already running only the place and attribute change, so the
// hook saved at the first start is never lost.
void SetTimerISR(int16_t row, int16_t col, int16_t attr) {
  IndicatorRow = row;
  IndicatorCol = col;
  IndicatorAttr = attr;
  plat::disable();
  const plat::InterruptHandler current = plat::get_vector(plat::kTimerTickVector);
  if (current != MyTimer) {
    SavedTimerVector = current;
    plat::set_vector(plat::kTimerTickVector, MyTimer);
  }
  plat::enable();
}

// Stops the indicator: the hook that was there before the start comes back.
// The last character stays on the screen. Once this returns no tick of the
// indicator runs any more. Without a start it changes nothing.
void RestoreTimerISR() {
  plat::disable();
  if (plat::get_vector(plat::kTimerTickVector) == MyTimer)
    plat::set_vector(plat::kTimerTickVector, SavedTimerVector.load());
  plat::enable();
}

// One timer tick. The tick counter runs 0 to 5 and carries over from one run
// of the indicator to the next. The previous hook is not chained.
void MyTimer() {
  if (TickCounter == 5) {
    TickCounter = 0;
    movingline(IndicatorRow, IndicatorCol, static_cast<unsigned char>(IndicatorAttr & 0xFF), 0);
  } else {
    ++TickCounter;
  }
}
