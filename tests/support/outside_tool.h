// Running tools nobody here wrote (disk utilities, assemblers, emulators)
// from tests: a temporary directory, a child process that is killed on every
// path, and a bounded run of a tool with its output kept.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace testtools {

// A fresh directory under the system's temporary folder, removed with all
// its contents at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A child process, killed (SIGKILL) and reaped when its owner goes.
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
  void stop();

 private:
  pid_t pid_ = -1;
  int status_ = 0;
};

struct ToolResult {
  int exit_status = -1;  // -1: not started, killed at the limit, or ended by a signal
  std::string output;    // stdout and stderr together
  std::string error;     // why exit_status is -1
};

// Runs a tool with arguments and waits at most `limit` for it.
ToolResult run_tool(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

std::string read_file(const std::filesystem::path& p);

}  // namespace testtools
