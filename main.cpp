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

int main(int argc, char** argv) {
  plat::ignore_file_size_signal();
  std::setlocale(LC_ALL, "");
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto cl = cli::parse_command_line(args, error);
  if (!cl) return cli::fail_usage(error);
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
  if (cl->dump_image) return run_dump(*cl);
  if (cl->apply_layout) return run_apply(*cl);
  return cl->keys_file ? run_headless(*cl) : run_terminal(*cl);
}
