// A mutex for locks held a few hundred nanoseconds and taken on every port
// access: uncontended, locking is one compare-and-swap and unlocking one
// exchange, inline, with no call into the thread library; a thread that
// finds it held sleeps on the word itself (a futex wait) until the holder
// unlocks. Meets the Lockable requirements, so std::unique_lock and
// std::condition_variable_any work with it.
#pragma once
#include <atomic>
#include <cstdint>

namespace plat {

class LightMutex {
 public:
  void lock() {
    uint32_t free = kFree;
    if (state_.compare_exchange_strong(free, kLocked, std::memory_order_acquire)) return;
    lock_contended();
  }
  bool try_lock() {
    uint32_t free = kFree;
    return state_.compare_exchange_strong(free, kLocked, std::memory_order_acquire);
  }
  void unlock() {
    if (state_.exchange(kFree, std::memory_order_release) == kSleepers) state_.notify_one();
  }

 private:
  static constexpr uint32_t kFree = 0;
  static constexpr uint32_t kLocked = 1;
  static constexpr uint32_t kSleepers = 2;  // locked, and a thread may sleep on it

  void lock_contended() {
    // Marking the word as slept on before sleeping means the holder's
    // unlock wakes a thread; the thread that got the lock this way keeps
    // the mark, which costs at most one wake-up too many.
    while (state_.exchange(kSleepers, std::memory_order_acquire) != kFree)
      state_.wait(kSleepers, std::memory_order_relaxed);
  }

  std::atomic<uint32_t> state_{kFree};
};

}  // namespace plat
