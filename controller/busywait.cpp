// Bounded waits of the main flow on an adapter.
#include <thread>

#include "controller/channel.h"

void BeginWait(WaitClock* w, unsigned int limit_ms) {
  w->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  w->polls = 0;
}

int KeepWaiting(WaitClock* w) {
  if (std::chrono::steady_clock::now() >= w->deadline) return 0;
  // An adapter usually answers within microseconds: yield for the first
  // polls, then sleep a little longer each time, up to half a millisecond.
  unsigned int n = w->polls++;
  if (n < 32) {
    std::this_thread::yield();
  } else {
    unsigned int us = n < 64 ? 20 : n < 128 ? 100 : 500;
    std::this_thread::sleep_for(std::chrono::microseconds(us));
  }
  return 1;
}
