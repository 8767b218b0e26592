// Bounded polling for conditions that other threads (firmware, interrupt
// delivery) make true: true as soon as `done()` holds, false after `limit`.
#pragma once
#include <chrono>
#include <thread>

namespace ztest {

template <class Pred>
bool wait_until(Pred done, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace ztest
