// A headless run: the keys from a key script, screen snapshots to a file.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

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

namespace {

plat::SnapshotFile* g_snapshots = nullptr;

void write_snapshot() {
  if (!g_snapshots) return;
  if (!g_snapshots->write(plat::video_snapshot()))
    std::fprintf(stderr, "zurar: cannot write the snapshot: %s\n", g_snapshots->error().c_str());
}

}  // namespace

int run_headless(const cli::CommandLine& cl) {
  std::string error;
  if (!cli::machine_options_valid(cl.machine, error)) return cli::fail_usage(error);
  std::ifstream in(*cl.keys_file, std::ios::binary);
  if (!in) return cli::fail(*cl.keys_file + ": cannot read the key script");
  std::stringstream text;
  text << in.rdbuf();
  auto steps = plat::parse_key_script(text.str(), error);
  if (!steps) return cli::fail(*cl.keys_file + ": " + error);

  std::optional<plat::SnapshotFile> snapshots;
  if (cl.screen_file) {
    snapshots.emplace(*cl.screen_file);
    if (!snapshots->ok()) return cli::fail("cannot write snapshots to " + snapshots->error());
    g_snapshots = &*snapshots;
  }

  plat::SignalWatcher signals({
      .restore = nullptr,
      .interrupt = nullptr,
      .resize = nullptr,
      .suspend = [] { kill(getpid(), SIGSTOP); },
      .resume = nullptr,
  });
  auto machine = cli::build_run_machine(cl, error);
  if (!machine) return cli::fail(error);

  plat::video_power_on(cl.mono);
  plat::HeadlessPresenter presenter;
  plat::ScriptKeySource keys(std::move(*steps), write_snapshot);
  plat::set_presenter(&presenter);
  plat::set_key_source(&keys);
  // The REBOOT notice ends a headless run at once, after a snapshot.
  plat::set_restart_waiter(write_snapshot);
  int status = cli::run_program();
  plat::set_key_source(nullptr);
  plat::set_presenter(nullptr);
  status = cli::finish_run(*machine, status);
  machine.reset();
  g_snapshots = nullptr;
  return status;
}
