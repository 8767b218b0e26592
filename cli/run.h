// What the modes of the process share: the message of a fault, the
// machine of a run with its notices, and the run of the program itself.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "machine/machine.h"

namespace cli {

// Says `message` on standard error and gives the status of a usage or
// set-up error.
int fail(const std::string& message);
// Flushes standard output: `status` when all that was printed is out, else
// the reason on standard error (a full disk, a closed pipe) and the status
// of a set-up error.
int end_output(int status);
// As fail(), for a fault of the command line itself (an option, a value,
// options that do not go together): the message ends with the pointer to
// --help.
int fail_usage(const std::string& message);
// The machine options' own faults, before any image is looked at: false
// with `error` set (a usage error).
bool machine_options_valid(const machine::MachineOptions& options, std::string& error);

// The machine of a full-screen run (headless or in a terminal), with an undo
// journal of what the run changes on each image; its notices are said at
// once. nullptr with `error` set when it cannot be built.
std::unique_ptr<machine::Machine> build_run_machine(const CommandLine& cl, std::string& error);

// Says each of a machine's notices (images created, read-only, cut to whole
// blocks or capped) on standard error.
void print_notices(const std::vector<std::string>& notices);
// The run machine's notices again, once the full screen that hid them is
// gone.
void print_notices();

// Runs the program to its end and gives the process's exit status.
int run_program();

// Runs `step` (a part of the program that reads no key: the listing, an
// apply) with the screen headless; should it ask for a key, or end the
// program, the step ends there. Gives the program's end status, or
// kStatusNormal when the step returned.
int run_without_screen(const std::function<void()>& step);

// Ends a full-screen run, once the screen is given back: makes the writes
// durable for the last time, says each disk whose writes failed on
// standard error and gives kStatusWriteFailed in place of `status` when
// any did.
int finish_run(machine::Machine& m, int status);

}  // namespace cli
