// Bounded spinning for hand-overs between threads that usually come within
// microseconds. Waking a sleeping thread costs tens of microseconds on a
// loaded machine, far more than the work handed over, so a thread that has
// just served something watches for the next request for a short window
// before it blocks. The window is bounded, so an idle program keeps no
// processor busy; the spinning thread yields on every pass, so it never
// keeps the thread it waits for from running on the same processor.
#pragma once
#include <chrono>
#include <thread>

namespace plat {

// How long a thread that has just served a request watches for the next one.
inline constexpr std::chrono::microseconds kSpinWindow{500};

// Polls `ready` until it holds (true) or `until` has passed (false).
template <class Ready>
bool spin_until(Ready ready, std::chrono::steady_clock::time_point until) {
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::yield();
  }
}

template <class Ready>
bool spin_for(Ready ready, std::chrono::microseconds window) {
  return spin_until(ready, std::chrono::steady_clock::now() + window);
}

}  // namespace plat
