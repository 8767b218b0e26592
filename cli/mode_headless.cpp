// A headless run: the keys from a key script, screen snapshots to a file.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "cli/format_take_back.h"
#include "cli/modes.h"
#include "cli/run.h"
#include "platform/headless_presenter.h"
#include "platform/key_script.h"
#include "platform/keyboard.h"
#include "platform/presenter.h"
#include "platform/process.h"
#include "platform/script_keys.h"
#include "platform/signals.h"
#include "platform/snapshot.h"
#include "platform/video.h"

namespace cli {

namespace {

// Borrowed from the snapshots object local to run_headless; null when no screen file was named,
// and write_snapshot then does nothing.
plat::SnapshotFile* g_snapshots = nullptr;

void write_snapshot() {
  if (!g_snapshots) return;
  // A failed write is only reported: the run goes on and its status stays as it was.
  if (!g_snapshots->write(plat::video_snapshot()))
    std::fprintf(stderr, "zurar: cannot write the snapshot: %s\n", g_snapshots->error().c_str());
}

// The whole key script; false with the reason when it cannot be read (a
// folder opens but reads nothing, which must not pass for an empty script).
bool read_key_script(const std::string& path, std::string& text, std::string& error) {
  // Cleared so that the message below cannot give a reason left over from an earlier call.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  char chunk[4096];
  // A short last read sets the fail state yet still delivers bytes, hence the gcount test: 5000
  // bytes come as 4096, then 904, and the next test of the stream ends the loop.
  while (in && (in.read(chunk, sizeof chunk) || in.gcount() > 0))
    text.append(chunk, static_cast<size_t>(in.gcount()));
  // Reaching the end also sets the fail state, so only bad() tells a read error from a finished
  // file.
  if (in.is_open() && !in.bad()) return true;
  error = path + ": cannot read the key script" +
          (errno != 0 ? ": " + std::string(std::strerror(errno)) : "");
  return false;
}

}  // namespace

int run_headless(const cli::CommandLine& cl) {
  std::string error;
  if (!cli::machine_options_valid(cl.machine, error)) return cli::fail_usage(error);
  std::string text;
  if (!read_key_script(*cl.keys_file, text, error)) return cli::fail(error);
  // Parsed before the machine is built, so a faulty script ends the run before that.
  auto steps = plat::parse_key_script(text, error);
  if (!steps) return cli::fail(*cl.keys_file + ": " + error);

  std::optional<plat::SnapshotFile> snapshots;
  if (cl.screen_file) {
    snapshots.emplace(*cl.screen_file);
    if (!snapshots->ok()) return cli::fail("cannot write snapshots to " + snapshots->error());
    g_snapshots = &*snapshots;
  }

  plat::SignalWatcher signals({
      .restore =
          [] {
            const cli::TakenBack taken = cli::take_back_stopped_format();
            if (!taken.said.empty()) std::fprintf(stderr, "zurar: %s\n", taken.said.c_str());
          },
      .interrupt = nullptr,
      .resize = nullptr,
      .suspend = [] { kill(getpid(), SIGSTOP); },
      .resume = nullptr,
  });
  auto machine = cli::build_run_machine(cl, error);
  if (!machine) return cli::fail(error);
  // Optional so that it can be ended by hand below, before the machine it refers to.
  std::optional<cli::FormatTakeBack> take_back(std::in_place, *machine);

  plat::video_power_on(cl.mono);
  plat::HeadlessPresenter presenter;
  plat::ScriptKeySource keys(std::move(*steps), write_snapshot);
  plat::set_presenter(&presenter);
  plat::set_key_source(&keys);
  // The REBOOT notice ends a headless run at once, after a snapshot.
  plat::set_restart_waiter(write_snapshot);
  int status = cli::run_program();
  // The key source and presenter are locals registered by address, so both are unhooked before
  // they go out of scope.
  plat::set_key_source(nullptr);
  plat::set_presenter(nullptr);
  status = cli::finish_run(*machine, status);
  take_back.reset();
  machine.reset();
  g_snapshots = nullptr;
  return status;
}

}  // namespace cli
