// The process's modes besides the full-screen run: the listing of every
// disk (--list) and the undo of the last run on an image (--undo).
#pragma once
#include "cli/command_line.h"

int run_list(const cli::CommandLine& cl);
int run_undo(const cli::CommandLine& cl);
