#include "cli/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/app.h"
#include "app/screens.h"
#include "image/undo_journal.h"
#include "machine/builder.h"
#include "machine/description.h"
#include "platform/headless_presenter.h"
#include "platform/keyboard.h"
#include "platform/pic.h"
#include "platform/presenter.h"
#include "platform/process.h"
#include "platform/script_keys.h"
#include "platform/timer.h"
#include "platform/video.h"

namespace cli {

int fail(const std::string& message) {
  std::fprintf(stderr, "zurar: %s\n", message.c_str());
  return plat::kStatusUsage;
}

int end_output(int status) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  return fail(std::string("standard output: cannot write") +
              (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()));
}

int fail_usage(const std::string& message) {
  return fail(message + "\nTry 'zurar --help' for more information.");
}

bool machine_options_valid(const machine::MachineOptions& options, std::string& error) {
  machine::MachineDescription described;
  bool is_default = false;
  return machine::describe_machine(options, described, is_default, error);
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

int run_without_screen(const std::function<void()>& step) {
  plat::video_power_on(false);
  plat::HeadlessPresenter presenter;
  plat::ScriptKeySource keys({}, [] {});
  plat::set_presenter(&presenter);
  plat::set_key_source(&keys);
  int status = plat::kStatusNormal;
  try {
    step();
  } catch (const plat::ProgramEnd& e) {
    status = e.status;
  }
  plat::set_key_source(nullptr);
  plat::set_presenter(nullptr);
  return status;
}

int finish_run(machine::Machine& m, int status) {
  const std::vector<std::string> failures = m.finish();
  for (const std::string& failure : failures) std::fprintf(stderr, "zurar: %s\n", failure.c_str());
  return failures.empty() ? status : plat::kStatusWriteFailed;
}

namespace {

// The machine's notices (images created, read-only, cut to whole blocks or
// capped): said before the screen takes the terminal, and again once it is
// given back, as the full screen hid them.
std::vector<std::string> g_notices;

// The whole paths of the run machine's disks' images (links resolved, as
// the undo journals name them), kept for the program's table of them
// (DiskImagePath), which points into these.
std::string g_image_paths[kSlotCount][8];

void hand_over_image_paths(const machine::Machine& m) {
  for (int slot = 0; slot < kSlotCount; ++slot)
    for (int target = 0; target < 8; ++target) {
      const std::string given = m.image_path(slot, target);
      g_image_paths[slot][target] = given.empty() ? given : image::image_real_path(given);
      DiskImagePath[slot][target] =
          g_image_paths[slot][target].empty() ? nullptr : g_image_paths[slot][target].c_str();
    }
}

}  // namespace

void print_notices(const std::vector<std::string>& notices) {
  for (const std::string& notice : notices) std::fprintf(stderr, "zurar: %s\n", notice.c_str());
}

void print_notices() { print_notices(g_notices); }

std::unique_ptr<machine::Machine> build_run_machine(const CommandLine& cl, std::string& error) {
  plat::pic_reset();
  // Every run keeps an undo journal of what it changes on each image.
  machine::BuildOptions options;
  options.undo_folder = image::default_undo_folder();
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
  hand_over_image_paths(*m);
  return m;
}

}  // namespace cli
