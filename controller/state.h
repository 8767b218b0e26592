// Load-time values of each unit of the adapter layer; controller_reset_state
// runs them all.
#pragma once

void mailbox_reset_state();
void adapter_isr_reset_state();
void discovery_reset_state();
void fence_reset_state();
