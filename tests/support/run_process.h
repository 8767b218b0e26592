// Runs a program (the zurar binary, or a tool nobody here wrote: disk
// utilities, assemblers, tmux) as a child process with arguments, optional
// environment additions and standard input from a file, and collects its
// exit status and outputs. Every run is bounded; a child still running is
// killed when its owner goes.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace ztest {

struct ProcessResult {
  int status = -1;  // exit status; 128 + n when ended by signal n; -1: never started
  bool timed_out = false;
  std::string out, err;  // with merge_output, both are in `out`
  std::string error;     // why the program did not run to its own end
};

struct ProcessOptions {
  std::vector<std::string> env{};  // NAME=VALUE added to the environment (replacing NAME)
  std::string stdin_path = "/dev/null";
  std::chrono::milliseconds limit{std::chrono::seconds(60)};
  bool merge_output = false;  // stderr into `out`, in the order they were written
};

// A program without a "/" is looked up on PATH; one that cannot be started
// gives status -1 and says why in `error`.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

// A child left running in the background (an emulator, a first owner of an
// image), killed (SIGKILL) and reaped when its owner goes.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0], looked up on PATH, with stdin from /dev/null and stdout
  // and stderr into `log`. False with `error` set when it cannot be started
  // (a missing tool among others).
  bool start(const std::vector<std::string>& argv, const std::filesystem::path& log,
             std::string* error);
  // True while the child runs.
  bool running();
  // Waits until the child ends or `limit` passes; true when it ended.
  bool wait_for(std::chrono::milliseconds limit);
  // The wait status once the child has ended.
  int status() const { return status_; }
  // Sends `sig` to the child while it runs; false when it does not.
  bool signal(int sig);
  void stop();

 private:
  pid_t pid_ = -1;
  int status_ = 0;
};

}  // namespace ztest
