// A run in a terminal: the full screen, the terminal's keys, Ctrl+C as the
// machine's restart key at the REBOOT notice.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>

#include "cli/format_take_back.h"
#include "cli/modes.h"
#include "cli/run.h"
#include "machine/builder.h"
#include "platform/keyboard.h"
#include "platform/presenter.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/terminal_keys.h"
#include "platform/terminal_presenter.h"
#include "platform/video.h"

namespace cli {

namespace {

std::atomic<plat::TerminalPresenter*> g_terminal{nullptr};

// The terminal given back for good, then what the full screen hid; once,
// whether the run's end or a termination signal comes first.
void give_terminal_back() {
  if (auto* t = g_terminal.exchange(nullptr)) {
    t->restore();
    cli::print_notices();
  }
}

// A termination signal: a format it stopped is taken back, then the
// terminal is given back, and what was done is said on it.
void stopped_by_signal() {
  const cli::TakenBack taken = cli::take_back_stopped_format();
  give_terminal_back();
  if (!taken.said.empty()) std::fprintf(stderr, "zurar: %s\n", taken.said.c_str());
}

// NO_COLOR set and not empty: no colours, as in other terminal programs.
bool colour_refused() {
  const char* no_color = std::getenv("NO_COLOR");
  return no_color && no_color[0] != '\0';
}

// The REBOOT notice: nothing is read; the restart key (Ctrl+C, a SIGINT)
// ends the run with status 2.
struct RebootWait {
  std::mutex m;
  std::condition_variable cv;
  bool waiting = false;
  bool restart = false;
} g_reboot;

void wait_for_restart_key() {
  plat::present();  // the notice is up: show it
  std::unique_lock l(g_reboot.m);
  g_reboot.waiting = true;
  g_reboot.cv.wait(l, [] { return g_reboot.restart; });
}

bool take_restart_key() {
  std::lock_guard l(g_reboot.m);
  if (!g_reboot.waiting) return false;
  g_reboot.restart = true;
  g_reboot.cv.notify_all();
  return true;
}

}  // namespace

int run_terminal(const cli::CommandLine& cl) {
  // What is wrong with the command line is said first, whatever the
  // terminal; nothing is created before the terminal is known to serve.
  std::string error;
  if (!cli::machine_options_valid(cl.machine, error)) return cli::fail_usage(error);
  if (!machine::check_machine(cl.machine, error)) return cli::fail(error);
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    return cli::fail(
        "standard input and output must be a terminal (for a run without one, give the keys "
        "with --keys FILE)");
  if (!plat::terminal_can_show_screen(error)) return cli::fail(error);
  plat::TerminalSize size = plat::terminal_size(STDOUT_FILENO);
  if (!size.fits())
    return cli::fail("the terminal is " + std::to_string(size.cols) + " x " +
                     std::to_string(size.rows) + "; zurar needs at least " +
                     std::to_string(plat::kMinTerminalCols) + " columns and " +
                     std::to_string(plat::kMinTerminalRows) + " rows");

  plat::wait_for_foreground();
  plat::SignalWatcher signals({
      .restore = stopped_by_signal,
      .interrupt = take_restart_key,
      .resize =
          [] {
            if (auto* t = g_terminal.load()) t->resized();
          },
      .suspend =
          [] {
            if (auto* t = g_terminal.load()) t->suspend();
          },
      .resume =
          [] {
            if (auto* t = g_terminal.load()) t->resume();
          },
  });
  auto machine = cli::build_run_machine(cl, error);
  if (!machine) return cli::fail(error);
  std::optional<cli::FormatTakeBack> take_back(std::in_place, *machine);

  auto terminal = plat::TerminalPresenter::open(cl.mono || colour_refused(), error);
  if (!terminal) return cli::fail(error);
  g_terminal = terminal.get();
  // Should anything end the process unexpectedly, the terminal still comes
  // back usable.
  std::set_terminate([] {
    give_terminal_back();
    std::abort();
  });
  plat::video_power_on(terminal->monochrome());
  plat::TerminalKeys keys(*terminal);
  plat::set_presenter(terminal.get());
  plat::set_key_source(&keys);
  plat::set_restart_waiter(wait_for_restart_key);
  int status = cli::run_program();
  plat::set_key_source(nullptr);
  plat::set_presenter(nullptr);
  give_terminal_back();
  status = cli::finish_run(*machine, status);
  take_back.reset();
  machine.reset();
  return status;
}

}  // namespace cli
