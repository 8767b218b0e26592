/*
 * Starts programs with posix_spawnp and follows them to their end in two ways. run_process blocks:
 * it collects both outputs through pipes until they close or the limit passes, then reaps the
 * child and turns its wait status into a number. ChildProcess returns at once and leaves the
 * output in a log file. Its pid_ is positive only while a child is left to reap; running() and
 * stop() reap it and clear pid_, and the other methods go through them.
 */
#include "support/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

extern char** environ;

namespace ztest {

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
  ProcessResult result;
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the pipe ends themselves out of the child, which gets only the copies that
  // dup2 makes on 1 and 2.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    result.error = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    result.error = std::string("pipe: ") + std::strerror(errno);
    close(out_pipe[0]);
    close(out_pipe[1]);
    return result;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, options.stdin_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  // With merge_output the child holds no end of the error pipe, so that pipe reports end of file
  // as soon as the parent closes its own write end.
  posix_spawn_file_actions_adddup2(&actions, options.merge_output ? out_pipe[1] : err_pipe[1], 2);

  // An addition replaces a variable of the same name (the program would
  // read the first of two).
  const auto added = [&](std::string_view entry) {
    // The name keeps its '=', so that adding PATH=/x replaces PATH=/bin but leaves PATHS=1 alone.
    const std::string_view name = entry.substr(0, entry.find('=') + 1);
    return std::any_of(options.env.begin(), options.env.end(),
                       [&](const std::string& add) { return add.starts_with(name); });
  };
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e)
    if (!added(*e)) env_strings.emplace_back(*e);
  for (const std::string& add : options.env) env_strings.push_back(add);
  std::vector<char*> envp;
  // Pointers are taken only once the vector is complete, since its growth could move the strings
  // and leave them dangling.
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings{program};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its write ends, or the reads below would never meet end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    result.error = program + " cannot be started: " + std::strerror(rc);
    return result;
  }

  auto deadline = std::chrono::steady_clock::now() + options.limit;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_fds = 2;
  while (open_fds > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      result.error = program + " still ran after " + std::to_string(options.limit.count()) + " ms";
      kill(pid, SIGKILL);
      break;
    }
    // An interrupted poll goes round again with the time left worked out afresh, so signals do not
    // stretch the deadline. poll skips an entry whose fd is -1, which is how a finished stream is
    // retired.
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A hangup is handled by reading too: output still in the pipe comes first, and only then
      // does read give 0 and close the stream.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  // Only a run cut off at its limit still has pipes open here.
  for (pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    // A child killed at the limit gives 128 + 9 = 137. The timeout message is already set then and
    // is kept.
    result.status = 128 + WTERMSIG(wstatus);
    if (result.error.empty()) result.error = program + " ended by a signal";
  }
  return result;
}

bool ChildProcess::start(const std::vector<std::string>& argv, const std::filesystem::path& log,
                         std::string* error) {
  // An object owns one child at a time, so an earlier one is killed and reaped before its pid is
  // overwritten.
  stop();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // This must follow the opening of the log, as it copies whatever descriptor 1 is by then;
  // sharing one open file keeps the two streams from overwriting each other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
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
  // ECHILD means there is no such child left to wait for; status_ then keeps its former value.
  if (r == pid_ || (r < 0 && errno == ECHILD)) {
    pid_ = -1;
    return false;
  }
  return true;
}

bool ChildProcess::wait_for(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (running()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// running() comes first because it reaps a child that has ended and clears pid_, so the signal
// cannot go to a number the system has since reused.
bool ChildProcess::signal(int sig) { return running() && kill(pid_, sig) == 0; }

void ChildProcess::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, &status_, 0);
  pid_ = -1;
}

}  // namespace ztest
