// Process entry: the command line, then the mode it asks for.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/modes.h"
#include "cli/run.h"
#include "cli/usage.h"
#include "platform/process.h"

// Each mode's function returns the process's exit status. A command line that does not parse ends
// in fail_usage() before any mode starts.
int main(int argc, char** argv) {
  plat::ignore_file_size_signal();
  // Takes the locale from the environment; without this call the program would stay in the "C"
  // locale.
  std::setlocale(LC_ALL, "");
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto cl = cli::parse_command_line(args, error);
  if (!cl) return cli::fail_usage(error);
  switch (cl->mode) {
    case cli::Mode::help:
      std::fputs(cli::usage_text().c_str(), stdout);
      return plat::kStatusNormal;
    case cli::Mode::version:
      std::fputs(cli::version_text().c_str(), stdout);
      return plat::kStatusNormal;
    case cli::Mode::undo:
      return cli::run_undo(*cl);
    case cli::Mode::list:
      return cli::run_list(*cl);
    case cli::Mode::dump:
      return cli::run_dump(*cl);
    case cli::Mode::apply:
      return cli::run_apply(*cl);
    case cli::Mode::headless:
      return cli::run_headless(*cl);
    // Leaves the switch for the call below, so that main ends in a return whatever the mode's
    // value.
    case cli::Mode::terminal:
      break;
  }
  return cli::run_terminal(*cl);
}
