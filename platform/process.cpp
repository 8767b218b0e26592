#include "platform/process.h"

#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace plat {
namespace {
std::atomic<RestartWaiter> g_waiter{nullptr};

// Every block write passes the gate, and a termination signal closes it
// perhaps once in a run: passing costs two atomic operations, and the mutex
// and condition variable are for the rare waits on either side. `active`
// counts the writes in progress (and, for a moment, one that found the gate
// held and is backing off); both are sequentially consistent, so either a
// write sees `held` or the holder sees the write counted.
struct WriteGate {
  std::atomic<int> active{0};
  std::atomic<bool> held{false};
  std::mutex m;
  std::condition_variable cv;

  void leave() {
    if (active.fetch_sub(1) != 1 || !held.load()) return;
    std::lock_guard l(m);
    cv.notify_all();  // the holder waits for the last write to end
  }
};

WriteGate& write_gate() {
  static WriteGate g;
  return g;
}
}  // namespace

void end_program(int status) { throw ProgramEnd{status}; }

void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

void set_restart_waiter(RestartWaiter waiter) { g_waiter = waiter; }

void wait_for_restart() {
  if (RestartWaiter w = g_waiter.load()) w();
  end_program(kStatusReboot);
}

WriteGuard::WriteGuard() {
  WriteGate& g = write_gate();
  for (;;) {
    g.active.fetch_add(1);
    if (!g.held.load()) return;
    g.leave();
    std::unique_lock l(g.m);
    g.cv.wait(l, [&] { return !g.held.load(); });
  }
}

WriteGuard::~WriteGuard() { write_gate().leave(); }

void hold_writes() {
  WriteGate& g = write_gate();
  g.held.store(true);
  std::unique_lock l(g.m);
  g.cv.wait(l, [&] { return g.active.load() == 0; });
}

void resume_writes() {
  WriteGate& g = write_gate();
  {
    std::lock_guard l(g.m);
    g.held.store(false);
  }
  g.cv.notify_all();
}

}  // namespace plat
