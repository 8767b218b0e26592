// How a run of the program ends. end_program() unwinds the program's flow to
// the platform's entry (the process's main or a test harness), which restores
// the terminal and returns the status. Program code never catches it.
#pragma once

namespace plat {

struct ProgramEnd {
  int status;
};

[[noreturn]] void end_program(int status);

// The REBOOT notice is up: take no further input. In a terminal the
// machine's restart key (Ctrl+C) ends the run with status 2; headless, a
// snapshot is written and the run ends with status 2 at once.
[[noreturn]] void wait_for_restart();

// The action behind wait_for_restart(), installed by the entry point.
using RestartWaiter = void (*)();
void set_restart_waiter(RestartWaiter waiter);

}  // namespace plat
