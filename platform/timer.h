// The PC timer tick (about 18.2 Hz). While a handler is installed at vector
// 1Ch the tick source delivers it through the interrupt gate. Tests use the
// manual source and call timer_tick() themselves.
#pragma once

namespace plat {

void timer_start_thread();  // the real source: a thread ticking at ~18.2 Hz
void timer_stop_thread();   // joins the thread; idempotent
void timer_tick();          // one tick now (manual source), through the gate
unsigned long timer_ticks_delivered();
// Called when the handler at vector 1Ch changes: the tick thread sleeps
// while there is none.
void timer_vector_changed();

}  // namespace plat
