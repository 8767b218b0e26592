// The command line: one table of every option, walked once over the
// arguments and over the lines of --machine files. What it says of the
// process (the mode, the display, the key script) is checked here; what it
// says of the machine is kept as given for the machine builder, which
// checks it value by value.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "machine/options.h"

namespace cli {

// What the process does: one mode a run.
enum class Mode {
  terminal,  // the program on the terminal's full screen (no mode option)
  headless,  // --keys FILE: the program on a key script, showing nothing
  list,      // --list: print the disks and their tables
  undo,      // --undo IMAGE
  dump,      // --dump IMAGE: print its layout
  apply,     // --apply LAYOUT IMAGE...
  help,      // --help, -h: wins over every other option and fault
  version,   // --version
};

struct CommandLine {
  Mode mode = Mode::terminal;
  bool mono = false;
  std::optional<std::string> keys_file;     // --keys FILE: headless
  std::optional<std::string> screen_file;   // --screen FILE
  bool json = false;                        // --json: the listing as JSON
  std::optional<std::string> undo_image;    // --undo IMAGE
  bool force = false;                       // --force: undo even over later changes
  std::optional<std::string> dump_image;    // --dump IMAGE: print its layout
  std::optional<std::string> family;        // --family 480|350: the adapter --dump measures on
  bool sfdisk = false;                      // --sfdisk: --dump prints an sfdisk dump
  std::optional<std::string> apply_layout;  // --apply LAYOUT IMAGE...
  std::vector<std::string> apply_images;    // the images of --apply
  bool dry_run = false;                     // --dry-run, -n, --no-act: --apply prints only
  machine::MachineOptions machine;
};

// Parses the arguments after the program name. --help and --version win
// over every fault. On a fault of the process's options returns nothing
// and sets `error`; faults of the machine part are kept in `machine` for
// the builder to report in their turn.
std::optional<CommandLine> parse_command_line(std::span<const std::string> args,
                                              std::string& error);

// The machine part alone: arguments that may hold only what a --machine
// file line may (images, --adapter, --disk, --create) and --machine.
machine::MachineOptions parse_machine_options(std::span<const std::string> args);

}  // namespace cli
