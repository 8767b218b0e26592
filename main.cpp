// Process entry: options, the machine, terminal or headless set-up, the run
// of the program, and the exit status.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "cli/command_line.h"
#include "cli/modes.h"
#include "cli/usage.h"
#include "machine/builder.h"
#include "machine/undo_journal.h"
#include "platform/headless_presenter.h"
#include "platform/key_script.h"
#include "platform/keyboard.h"
#include "platform/pic.h"
#include "platform/presenter.h"
#include "platform/process.h"
#include "platform/script_keys.h"
#include "platform/signals.h"
#include "platform/snapshot.h"
#include "platform/terminal_keys.h"
#include "platform/terminal_presenter.h"
#include "platform/timer.h"
#include "platform/video.h"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "zurar: %s\n", message.c_str());
  return plat::kStatusUsage;
}

// Runs the program to its end and gives the process's exit status.
int run_program() {
  int status = plat::kStatusNormal;
  plat::timer_start_thread();
  try {
    zurar_main();
  } catch (const plat::ProgramEnd& e) {
    status = e.status;
  }
  plat::timer_stop_thread();
  return status;
}

// The machine's notices (images created, read-only, cut to whole blocks or
// capped): said before the screen takes the terminal, and again once it is
// given back, as the full screen hid them.
std::vector<std::string> g_notices;

void print_notices() {
  for (const std::string& notice : g_notices) std::fprintf(stderr, "zurar: %s\n", notice.c_str());
}

std::unique_ptr<machine::Machine> build_machine(const cli::CommandLine& cl, std::string& error) {
  plat::pic_reset();
  // Every run keeps an undo journal of what it changes on each image.
  machine::BuildOptions options;
  options.undo_folder = machine::default_undo_folder();
  if (options.undo_folder.empty())
    std::fprintf(
        stderr,
        "zurar: no home folder for undo journals (set HOME or XDG_STATE_HOME); what this run "
        "changes cannot be undone\n");
  auto m = machine::build_machine(cl.machine, options, error);
  if (!m) {
    if (error.empty()) error = "the machine could not be built";
    return m;
  }
  g_notices = m->notices();
  print_notices();
  return m;
}

// ---- headless: keys from a script, snapshots to a file -------------------

plat::SnapshotFile* g_snapshots = nullptr;

void write_snapshot() {
  if (!g_snapshots) return;
  if (!g_snapshots->write(plat::video_snapshot()))
    std::fprintf(stderr, "zurar: cannot write the snapshot: %s\n", g_snapshots->error().c_str());
}

int run_headless(const cli::CommandLine& cl) {
  std::ifstream in(*cl.keys_file, std::ios::binary);
  if (!in) return fail(*cl.keys_file + ": cannot read the key script");
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  auto steps = plat::parse_key_script(text.str(), error);
  if (!steps) return fail(*cl.keys_file + ": " + error);

  std::optional<plat::SnapshotFile> snapshots;
  if (cl.screen_file) {
    snapshots.emplace(*cl.screen_file);
    if (!snapshots->ok()) return fail("cannot write snapshots to " + snapshots->error());
    g_snapshots = &*snapshots;
  }

  plat::SignalWatcher signals({
      .restore = nullptr,
      .interrupt = nullptr,
      .resize = nullptr,
      .suspend = [] { kill(getpid(), SIGSTOP); },
      .resume = nullptr,
  });
  auto machine = build_machine(cl, error);
  if (!machine) return fail(error);

  plat::video_power_on(cl.mono);
  plat::HeadlessPresenter presenter;
  plat::ScriptKeySource keys(std::move(*steps), write_snapshot);
  plat::set_presenter(&presenter);
  plat::set_key_source(&keys);
  // The REBOOT notice ends a headless run at once, after a snapshot.
  plat::set_restart_waiter(write_snapshot);
  int status = run_program();
  plat::set_key_source(nullptr);
  plat::set_presenter(nullptr);
  machine.reset();
  g_snapshots = nullptr;
  return status;
}

// ---- terminal ------------------------------------------------------------

std::atomic<plat::TerminalPresenter*> g_terminal{nullptr};

// The terminal given back for good, then what the full screen hid; once,
// whether the run's end or a termination signal comes first.
void give_terminal_back() {
  if (auto* t = g_terminal.exchange(nullptr)) {
    t->restore();
    print_notices();
  }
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

int run_terminal(const cli::CommandLine& cl) {
  // What is wrong with the command line is said first, whatever the
  // terminal; nothing is created before the terminal is known to serve.
  std::string error;
  if (!machine::check_machine(cl.machine, error)) return fail(error);
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    return fail(
        "standard input and output must be a terminal (for a run without one, give the keys "
        "with --keys FILE)");
  if (!plat::terminal_can_show_screen(error)) return fail(error);
  plat::TerminalSize size = plat::terminal_size(STDOUT_FILENO);
  if (!size.fits())
    return fail("the terminal is " + std::to_string(size.cols) + " x " + std::to_string(size.rows) +
                "; zurar needs at least " + std::to_string(plat::kMinTerminalCols) +
                " columns and " + std::to_string(plat::kMinTerminalRows) + " rows");

  plat::wait_for_foreground();
  plat::SignalWatcher signals({
      .restore = give_terminal_back,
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
  auto machine = build_machine(cl, error);
  if (!machine) return fail(error);

  auto terminal = plat::TerminalPresenter::open(cl.mono || colour_refused(), error);
  if (!terminal) return fail(error);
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
  int status = run_program();
  plat::set_key_source(nullptr);
  plat::set_presenter(nullptr);
  give_terminal_back();
  machine.reset();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto cl = cli::parse_command_line(args, error);
  if (!cl) return fail(error + "\nTry 'zurar --help' for more information.");
  if (cl->help) {
    std::fputs(cli::usage_text().c_str(), stdout);
    return plat::kStatusNormal;
  }
  if (cl->version) {
    std::fputs(cli::version_text().c_str(), stdout);
    return plat::kStatusNormal;
  }
  if (cl->undo_image) return run_undo(*cl);
  if (cl->list) return run_list(*cl);
  return cl->keys_file ? run_headless(*cl) : run_terminal(*cl);
}
