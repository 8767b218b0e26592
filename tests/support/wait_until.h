// Bounded waiting, with one limit for the whole suite.
//
// Everything a test waits for that must come (a screen, a program's end, a
// firmware completion, a sentinel's effect) is given kMustCome: one
// generous limit, long enough for a loaded machine, so that a wait fails
// only when the awaited thing never comes. What must not happen is never
// waited for by a window of time: the test sends a sentinel after the input
// that is to be ignored, waits (within kMustCome) for the sentinel's
// effect, and then checks that nothing else happened.
#pragma once
#include <chrono>
#include <thread>

namespace ztest {

inline constexpr std::chrono::milliseconds kMustCome{std::chrono::seconds(15)};

// True as soon as `done()` holds, false after `limit`: for conditions that
// other threads or processes (firmware, interrupt delivery, a child) make
// true.
template <class Pred>
bool wait_until(Pred done, std::chrono::milliseconds limit = kMustCome) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace ztest
