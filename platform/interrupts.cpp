#include "platform/interrupts.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/timer.h"

namespace plat {
namespace {

std::array<std::atomic<InterruptHandler>, 256> g_vectors{};

// The gate behaves like the processor's interrupt flag: disable() and
// enable() do not nest, and enable() without disable() does nothing.
class Gate {
 public:
  void take() {
    std::unique_lock l(m_);
    if (held_ && owner_ == std::this_thread::get_id()) return;
    cv_.wait(l, [this] { return !held_; });
    held_ = true;
    owner_ = std::this_thread::get_id();
  }
  void release() {
    std::lock_guard l(m_);
    if (!held_ || owner_ != std::this_thread::get_id()) return;
    held_ = false;
    owner_ = {};
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false;
  std::thread::id owner_;
};

Gate g_gate;
// Inside a handler the gate is already held for the delivery; the handler's
// own disable()/enable() must not open it early.
thread_local bool t_in_handler = false;

}  // namespace

InterruptHandler get_vector(uint8_t vector) { return g_vectors[vector].load(); }
void set_vector(uint8_t vector, InterruptHandler handler) {
  g_vectors[vector] = handler;
  if (vector == kTimerTickVector) timer_vector_changed();
}

void disable() {
  if (!t_in_handler) g_gate.take();
}

void enable() {
  if (!t_in_handler) g_gate.release();
}

bool deliver_interrupt(uint8_t vector) {
  if (t_in_handler) {  // a nested delivery from inside a handler runs at once
    InterruptHandler h = g_vectors[vector].load();
    if (h) h();
    return h != nullptr;
  }
  g_gate.take();
  InterruptHandler h = g_vectors[vector].load();
  if (h) {
    t_in_handler = true;
    h();
    t_in_handler = false;
  }
  g_gate.release();
  return h != nullptr;
}

void reset_vectors() {
  for (auto& v : g_vectors) v = nullptr;
}

}  // namespace plat
