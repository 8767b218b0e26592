#include "platform/interrupts.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/ports.h"
#include "platform/spin_wait.h"
#include "platform/timer.h"

namespace plat {
namespace {

// The gate is held for one handler's run or one short disabled section: a
// thread that finds it closed watches this long before it sleeps.
constexpr std::chrono::microseconds kGateWatch{100};

std::array<std::atomic<InterruptHandler>, 256> g_vectors{};
std::atomic<InterruptServer> g_server{nullptr};
// Set when the controllers may have something deliverable; cleared by the
// thread that serves them with the gate held.
std::atomic<bool> g_requested{false};

// The gate behaves like the processor's interrupt flag: disable() and
// enable() do not nest, and enable() without disable() does nothing.
class Gate {
 public:
  void take() {
    const auto self = std::this_thread::get_id();
    std::unique_lock l(m_);
    if (held_ && owner_ == self) return;
    if (held_) {
      l.unlock();
      spin_for([this] { return !held_.load(); }, kGateWatch);
      l.lock();
    }
    cv_.wait(l, [this] { return !held_; });
    held_ = true;
    owner_ = self;
  }
  // Takes the gate when it is open; false when any thread holds it.
  bool try_take() {
    std::lock_guard l(m_);
    if (held_) return false;
    held_ = true;
    owner_ = std::this_thread::get_id();
    return true;
  }
  bool held_here() {
    std::lock_guard l(m_);
    return held_ && owner_ == std::this_thread::get_id();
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
  std::atomic<bool> held_{false};  // written with m_ held, watched without it
  std::thread::id owner_;
};

Gate g_gate;
// Inside a handler the gate is already held for the delivery; the handler's
// own disable()/enable() must not open it early.
thread_local bool t_in_handler = false;

// With the gate held by this thread.
bool run_handler(uint8_t vector) {
  InterruptHandler h = g_vectors[vector].load();
  if (!h) return false;
  bool outer = std::exchange(t_in_handler, true);
  h();
  t_in_handler = outer;
  return true;
}

// With the gate held by this thread: the controllers deliver what waits,
// including what the handlers' own end-of-interrupt writes let through.
void serve_requests() {
  while (g_requested.exchange(false)) {
    if (InterruptServer serve = g_server.load()) serve(run_handler);
  }
}

// Opens the gate this thread holds. A request that came while it was held
// found the gate closed and left its delivery to the holder, so the holder
// looks once more after opening and delivers it unless another thread has
// taken the gate (which then delivers it in turn).
void open_gate() {
  for (;;) {
    serve_requests();
    g_gate.release();
    if (!g_requested.load() || !g_gate.try_take()) return;
  }
}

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
  if (!t_in_handler && g_gate.held_here()) open_gate();
}

bool deliver_interrupt(uint8_t vector) {
  if (t_in_handler)
    return run_handler(vector);  // a nested delivery from inside a handler runs at once
  g_gate.take();
  bool handled = run_handler(vector);
  open_gate();
  return handled;
}

void reset_vectors() {
  for (auto& v : g_vectors) v = nullptr;
}

void set_interrupt_server(InterruptServer server) { g_server = server; }

void request_interrupts() { g_requested = true; }

void deliver_requested() {
  if (!g_requested.load() || t_in_handler || in_port_access()) return;
  if (g_gate.try_take()) open_gate();
}

}  // namespace plat
