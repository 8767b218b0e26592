#include "platform/process.h"

#include <atomic>

namespace plat {
namespace {
std::atomic<RestartWaiter> g_waiter{nullptr};
}

void end_program(int status) { throw ProgramEnd{status}; }

void set_restart_waiter(RestartWaiter waiter) { g_waiter = waiter; }

void wait_for_restart() {
  if (RestartWaiter w = g_waiter.load()) w();
  end_program(2);
}

}  // namespace plat
