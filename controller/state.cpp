/*
 * Resets the adapter layer's state, unit by unit.
 */
#include "controller/state.h"

#include "controller/controller.h"

void controller_reset_state() {
  mailbox_reset_state();
  // Forgets a saved vector without putting it back; RestoreISR does that.
  adapter_isr_reset_state();
  discovery_reset_state();
  fence_reset_state();
}
