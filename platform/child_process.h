// Running a helper program to its end: an argument vector built by the
// caller (no shell), an environment given whole (nothing of the caller's
// leaks in), a bounded time, standard input from /dev/null and what it
// says on standard output and standard error kept, capped.
#pragma once
#include <chrono>
#include <string>
#include <vector>

namespace plat {

struct ChildRun {
  std::vector<std::string> argv;  // argv[0]: an absolute path (see find_program)
  std::vector<std::string> env;   // "NAME=value", the child's whole environment
  int pass_fd = -1;               // a descriptor the child inherits under the same number
  std::chrono::milliseconds limit{60000};
  size_t max_output = 64 * 1024;  // what the child may say before the rest is dropped
};

enum class ChildEnd {
  exited,       // ran to its end: `status` is its exit status
  signalled,    // ended by a signal not sent here
  out_of_time,  // killed when the limit passed
  not_started,  // no process (fork or exec failed)
};

struct ChildResult {
  ChildEnd end = ChildEnd::not_started;
  int status = -1;
  std::string output;  // standard output and standard error, interleaved as written
};

ChildResult run_child(const ChildRun& run);

// The absolute path of `name` in the folders of the PATH variable, or ""
// when none holds an executable of that name.
std::string find_program(const std::string& name);

}  // namespace plat
