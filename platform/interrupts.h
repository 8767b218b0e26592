// The interrupt vector table and the one interrupt gate through which every
// interrupt is delivered. The main flow's disable() holds the gate until
// enable(); a delivery from another thread takes the gate, runs the handler
// installed at the vector and releases it. So a handler never runs inside a
// disabled section and two handlers never run at once.
#pragma once
#include <cstdint>

namespace plat {

using InterruptHandler = void (*)();

inline constexpr uint8_t kTimerTickVector = 0x1C;

InterruptHandler get_vector(uint8_t vector);
void set_vector(uint8_t vector, InterruptHandler handler);  // nullptr: no handler

void disable();  // cli
void enable();   // sti

// Runs the handler of `vector` through the gate (from any thread except one
// that holds the gate). Returns false when no handler is installed.
bool deliver_interrupt(uint8_t vector);

// Back to power-on state: every vector empty. For tests and program start.
void reset_vectors();

}  // namespace plat
