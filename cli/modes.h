// The process's modes: the full-screen run headless (--keys) or in a
// terminal, the listing of every disk (--list) and the undo of the last run
// on an image (--undo), the layout of a disk (--dump) and its making on
// images (--apply). Each gives the process's exit status.
#pragma once
#include "cli/command_line.h"

namespace cli {

int run_headless(const cli::CommandLine& cl);
int run_terminal(const cli::CommandLine& cl);
int run_list(const cli::CommandLine& cl);
int run_undo(const cli::CommandLine& cl);
int run_dump(const cli::CommandLine& cl);
int run_apply(const cli::CommandLine& cl);

// --apply: some of the images did not take the layout (each said why);
// those that did are done. (A failed write ends with kStatusWriteFailed.)
inline constexpr int kStatusNotAllImages = 5;

}  // namespace cli
