// The process's modes: the full-screen run headless (--keys) or in a
// terminal, the listing of every disk (--list) and the undo of the last run
// on an image (--undo). Each gives the process's exit status.
#pragma once
#include "cli/command_line.h"

int run_headless(const cli::CommandLine& cl);
int run_terminal(const cli::CommandLine& cl);
int run_list(const cli::CommandLine& cl);
int run_undo(const cli::CommandLine& cl);
