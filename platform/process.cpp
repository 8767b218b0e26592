/*
 * Ends a run by throwing ProgramEnd, and keeps disk writes apart from process termination with a
 * gate: a count of active writers and a held flag under one mutex. Writers wait while the flag is
 * set.
 */
#include "platform/process.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace plat {
namespace {
std::atomic<RestartWaiter> g_waiter{nullptr};

struct WriteGate {
  std::mutex m;
  std::condition_variable cv;
  int active = 0;
  bool held = false;
};

WriteGate& write_gate() {
  static WriteGate g;
  return g;
}
}  // namespace

void end_program(int status) { throw ProgramEnd{status}; }

void set_restart_waiter(RestartWaiter waiter) { g_waiter = waiter; }

void wait_for_restart() {
  if (RestartWaiter w = g_waiter.load()) w();
  end_program(kStatusReboot);
}

WriteGuard::WriteGuard() {
  WriteGate& g = write_gate();
  std::unique_lock l(g.m);
  g.cv.wait(l, [&] { return !g.held; });
  ++g.active;
}

WriteGuard::~WriteGuard() {
  WriteGate& g = write_gate();
  std::lock_guard l(g.m);
  --g.active;
  g.cv.notify_all();
}

void hold_writes() {
  WriteGate& g = write_gate();
  std::unique_lock l(g.m);
  // Set before the wait, so no new writer enters while the active ones finish. The calling thread
  // must hold no WriteGuard itself, or the count never reaches zero.
  g.held = true;
  g.cv.wait(l, [&] { return g.active == 0; });
}

void resume_writes() {
  WriteGate& g = write_gate();
  std::lock_guard l(g.m);
  g.held = false;
  g.cv.notify_all();
}

}  // namespace plat
