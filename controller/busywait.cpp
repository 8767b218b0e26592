// Bounded waits of the main flow on an adapter.
#include <thread>

#include "controller/channel.h"
#include "platform/spin_wait.h"

void BeginWait(WaitClock* w, unsigned int limit_ms) {
  auto now = std::chrono::steady_clock::now();
  w->deadline = now + std::chrono::milliseconds(limit_ms);
  // An adapter usually answers within microseconds: for a moment a wait only
  // yields between its polls, so it sees the answer at once; sleeping would
  // cost a wake-up on every command.
  w->watch_until = now + plat::kSpinWindow;
  w->sleeps = 0;
}

int KeepWaiting(WaitClock* w) {
  auto now = std::chrono::steady_clock::now();
  if (now >= w->deadline) return 0;
  if (now < w->watch_until) {
    std::this_thread::yield();
    return 1;
  }
  // A slow answer: sleep a little longer each time, up to half a
  // millisecond, so a long wait keeps the processor idle.
  unsigned int n = w->sleeps++;
  unsigned int us = n < 32 ? 20 : n < 96 ? 100 : 500;
  std::this_thread::sleep_for(std::chrono::microseconds(us));
  return 1;
}
