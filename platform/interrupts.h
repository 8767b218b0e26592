// The interrupt vector table and the one interrupt gate through which every
// interrupt is delivered. The main flow's disable() holds the gate until
// enable(); a delivery takes the gate, runs the handler installed at the
// vector and opens the gate again. So a handler never runs inside a disabled
// section and two handlers never run at once.
//
// The interrupt controllers have no thread of their own: what they have
// waiting is delivered by the first thread that can take the gate, as a
// processor takes an interrupt between two instructions. That is the device
// thread that raised it, right away when the gate is open; else the thread
// that holds the gate, when it opens it (the main flow at enable(), a
// delivery when its handler returns). A thread delivers only where it holds
// no lock a handler could need: never inside a port access (the bus delivers
// once the access has left the device) and never nested inside a handler.
#pragma once
#include <cstdint>

namespace plat {

using InterruptHandler = void (*)();

inline constexpr uint8_t kTimerTickVector = 0x1C;

InterruptHandler get_vector(uint8_t vector);
void set_vector(uint8_t vector, InterruptHandler handler);  // nullptr: no handler

void disable();  // cli
void enable();   // sti: delivers what waited meanwhile, then returns

// Runs the handler of `vector` through the gate, waiting for it to open
// (from any thread except one that holds the gate). Returns false when no
// handler is installed.
bool deliver_interrupt(uint8_t vector);

// Back to power-on state: every vector empty. For tests and program start.
void reset_vectors();

// ---- for the interrupt controllers ----

// Runs the handler at `vector` as a delivery; false when none is installed.
using RunHandler = bool (*)(uint8_t vector);
// Delivers with `run`, one after another, every interrupt that can be
// delivered now. Called with the gate held and no controller lock held.
using InterruptServer = void (*)(RunHandler run);
void set_interrupt_server(InterruptServer server);  // nullptr: none

// The controllers' state changed so that an interrupt may be deliverable.
// Only recorded (callable with a controller lock held): it is delivered by
// deliver_requested() or by whichever thread opens the gate next.
void request_interrupts();
// Delivers what request_interrupts() recorded, now, where this thread may:
// outside handlers and port accesses, and only when the gate is open (its
// holder delivers it when it opens the gate). Never waits for the gate.
void deliver_requested();

}  // namespace plat
