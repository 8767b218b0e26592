#include "platform/timer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/interrupts.h"
#include "platform/presenter.h"

namespace plat {
namespace {

// 1193182 Hz / 65536: one tick every 54.925 ms.
constexpr auto kTickPeriod = std::chrono::nanoseconds(54'925'494);

std::atomic<unsigned long> g_delivered{0};

class TickThread {
 public:
  void start() {
    std::lock_guard l(control_);
    if (thread_.joinable()) return;
    {
      std::lock_guard g(m_);
      stop_ = false;
    }
    thread_ = std::thread([this] { run(); });
  }
  void stop() {
    std::lock_guard l(control_);
    if (!thread_.joinable()) return;
    {
      std::lock_guard g(m_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  ~TickThread() { stop(); }

  // A handler was installed or removed at the tick vector.
  void vector_changed() {
    { std::lock_guard g(m_); }
    cv_.notify_all();
  }

 private:
  void run() {
    auto next = std::chrono::steady_clock::now() + kTickPeriod;
    std::unique_lock l(m_);
    for (;;) {
      // Without a handler a tick delivers nothing: sleep until one is
      // installed, and tick a whole period after that.
      if (get_vector(kTimerTickVector) == nullptr) {
        cv_.wait(l, [this] { return stop_ || get_vector(kTimerTickVector) != nullptr; });
        if (stop_) return;
        next = std::chrono::steady_clock::now() + kTickPeriod;
      }
      if (cv_.wait_until(l, next, [this] { return stop_; })) return;
      l.unlock();
      timer_tick();
      l.lock();
      next += kTickPeriod;
      // After a long stall (a stopped process, a loaded machine) tick on
      // from now rather than catching up with a burst.
      auto now = std::chrono::steady_clock::now();
      if (next < now) next = now + kTickPeriod;
    }
  }

  std::mutex control_;  // start and stop
  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

TickThread& tick_thread() {
  static TickThread t;
  return t;
}

}  // namespace

void timer_start_thread() { tick_thread().start(); }
void timer_stop_thread() { tick_thread().stop(); }
void timer_vector_changed() { tick_thread().vector_changed(); }

void timer_tick() {
  if (get_vector(kTimerTickVector) == nullptr) return;
  if (deliver_interrupt(kTimerTickVector)) {
    ++g_delivered;
    present();  // the handler may have drawn
  }
}

unsigned long timer_ticks_delivered() { return g_delivered.load(); }

}  // namespace plat
