/*
 * Runs an outside program with a time limit and collects what it printed. run_tool() starts it
 * through ChildProcess with its output sent to a log in a TempDir, polls until it ends or the
 * limit passes, then stops it and reads the log. An exit status is stored only for a normal end;
 * otherwise error says what happened. ChildProcess holds one child at a time, and pid_ stays above
 * 0 until that child has been waited for.
 */
#include "support/outside_tool.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testtools {

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "zurar-test-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) {
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  }
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

bool ChildProcess::start(const std::vector<std::string>& argv, const std::filesystem::path& log,
                         std::string* error) {
  stop();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Standard error shares the log's open file and offset, so neither stream overwrites the other;
  // descriptor 1 has to be opened first.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp() returns the error number itself, so the message is made from rc and not from
  // errno.
  if (rc != 0) {
    *error = argv[0] + " cannot be started: " + std::strerror(rc);
    return false;
  }
  pid_ = pid;
  return true;
}

bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  const pid_t r = waitpid(pid_, &status_, WNOHANG);
  // ECHILD means no such child is left to wait for, so it counts as ended. Clearing pid_ keeps a
  // later stop() from killing another process that was given the same number.
  if (r == pid_ || (r < 0 && errno == ECHILD)) {
    pid_ = -1;
    return false;
  }
  return true;
}

bool ChildProcess::wait_for(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (running()) {
    // The child is asked before the clock, so even a limit of 0 notices one that has already
    // ended.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void ChildProcess::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, &status_, 0);
  pid_ = -1;
}

ToolResult run_tool(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  ToolResult result;
  TempDir dir;
  const auto log = dir.path() / "output";
  ChildProcess child;
  if (!child.start(argv, log, &result.error)) return result;
  const bool ended = child.wait_for(limit);
  // Does nothing after a normal end, which keeps the status; after a timeout it kills the child
  // before the log is read.
  child.stop();
  result.output = read_file(log);
  if (!ended) {
    result.error = argv[0] + " still ran after " + std::to_string(limit.count()) + " ms";
  } else if (!WIFEXITED(child.status())) {
    result.error = argv[0] + " ended by a signal";
  } else {
    result.exit_status = WEXITSTATUS(child.status());
  }
  return result;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace testtools
