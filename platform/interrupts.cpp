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
//
// Every port access of a command and every delivery takes and opens the
// gate, so its open path costs one atomic exchange and the taking one
// compare-and-swap; the mutex and the condition variable are used only by
// a thread that has to sleep until the gate opens.
class Gate {
 public:
  void take() {
    if (held_here()) return;
    if (try_take()) return;
    if (spin_for([this] { return !held_.load() && try_take(); }, kGateWatch)) return;
    ++sleepers_;
    {
      std::unique_lock l(m_);
      cv_.wait(l, [this] { return try_take(); });
    }
    --sleepers_;
  }
  // Takes the gate when it is open; false when any thread holds it.
  bool try_take() {
    bool open = false;
    if (!held_.compare_exchange_strong(open, true)) return false;
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
  }
  // Only the holder writes owner_, and it clears it before it opens the
  // gate, so no other thread's value can ever equal this thread's id.
  bool held_here() const {
    return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }
  void release() {
    if (!held_here()) return;
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    // Sequentially consistent with a sleeper's count and its try_take(): a
    // sleeper that counted itself after this load finds the gate open; one
    // counted before is woken here.
    held_.store(false);
    if (sleepers_.load() == 0) return;
    std::lock_guard l(m_);
    cv_.notify_all();
  }

 private:
  std::atomic<bool> held_{false};
  std::atomic<std::thread::id> owner_{};
  std::atomic<int> sleepers_{0};  // threads in take() that may sleep on cv_
  std::mutex m_;
  std::condition_variable cv_;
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
