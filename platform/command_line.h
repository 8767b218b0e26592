// The process's own options. Everything else on the command line (disk
// images, --adapter, --disk, --create, --machine) describes the emulated
// machine and is handed to the machine builder as it stands.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plat {

struct CommandLine {
  bool help = false;
  bool version = false;
  bool mono = false;
  std::optional<std::string> keys_file;    // --keys FILE: headless
  std::optional<std::string> screen_file;  // --screen FILE
  bool list = false;                       // --list: print the disks and their tables
  bool json = false;                       // --json: the listing as JSON
  std::optional<std::string> undo_image;   // --undo IMAGE
  bool force = false;                      // --force: undo even over later changes
  std::vector<std::string> machine_args;
};

// Parses the arguments after the program name. --help and --version win
// over everything else. On a fault returns nothing and sets `error`.
std::optional<CommandLine> parse_command_line(std::span<const std::string> args,
                                              std::string& error);

std::string usage_text();
std::string version_text();

}  // namespace plat
