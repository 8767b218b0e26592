/*
 * Runs another program under a time limit, capturing its output, and finds programs in PATH.
 * run_child() forks; the child turns into the program in become_child(), while the parent reads
 * the pipe with collect() and then reaps the child with wait_until(). Both work against one
 * deadline, and a child that misses it is killed.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/unique_fd.h"

namespace plat {
namespace {

// The pointers borrow the strings' storage, and the null at the end is what execve needs. The
// arrays are built before the fork because the child must not allocate.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (const std::string& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// After fork, before exec: only async-signal-safe calls.
[[noreturn]] void become_child(char* const* argv, char* const* env, int out_fd, int pass_fd,
                               pid_t parent) {
  // The child never outlives the run, and a run killed before this line
  // leaves no child behind either.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The death signal covers only a parent that dies after it was set; an earlier death shows as a
  // changed parent id.
  if (::getppid() != parent) ::_exit(127);
  sigset_t none;
  // The signal mask survives execve, so signals blocked in the run would stay blocked in the
  // program.
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // dup2 copies lack close-on-exec, so 0, 1 and 2 stay open in the program. Output and errors
  // share one pipe.
  const int null_fd = ::open("/dev/null", O_RDONLY);
  if (null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(out_fd, 2) < 0)
    ::_exit(127);
  // The highest descriptor left open. With pass_fd 7, 3 to 6 are closed and then all from 8 up;
  // with pass_fd 3 there is nothing between to close.
  int keep = 2;
  if (pass_fd > 2) {
    if (::fcntl(pass_fd, F_SETFD, 0) != 0) ::_exit(127);
    if (pass_fd > keep + 1)
      ::close_range(static_cast<unsigned>(keep) + 1, static_cast<unsigned>(pass_fd) - 1, 0);
    keep = pass_fd;
  }
  ::close_range(static_cast<unsigned>(keep) + 1, ~0U, 0);
  ::execve(argv[0], argv, env);
  ::_exit(127);
}

int milliseconds_left(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // Never negative, since poll would take that as no time limit at all.
  return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

// Reads what the child says until it closes its end or the time is up;
// false when the time ran out first.
bool collect(int fd, std::chrono::steady_clock::time_point deadline, size_t max_output,
             std::string& output) {
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, milliseconds_left(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of file comes once every copy of the write end is closed, including those held by the
    // child's own children.
    if (n <= 0) return true;
    // Output past max_output is still read but dropped, so the child never blocks on a full pipe.
    // With a limit of 10000, a third full read of 4096 adds only 1808 bytes.
    const size_t room = max_output - std::min(output.size(), max_output);
    output.append(buffer, std::min(room, static_cast<size_t>(n)));
  }
}

// Waits for the child to end by the deadline; false when it did not.
bool wait_until(pid_t pid, std::chrono::steady_clock::time_point deadline, int& wstatus) {
  // A pidfd becomes readable when the process ends, so poll wakes at once; if none can be opened,
  // the loop checks every 10 ms instead.
  const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  for (;;) {
    const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) {
      wstatus = W_EXITCODE(127, 0);  // reaped elsewhere: nothing to say of it
      return true;
    }
    const int left = milliseconds_left(deadline);
    if (left == 0) return false;
    pollfd p{pidfd.get(), POLLIN, 0};
    if (pidfd.get() < 0 || ::poll(&p, 1, left) < 0) ::usleep(10000);
  }
}

}  // namespace

ChildResult run_child(const ChildRun& run) {
  ChildResult result;
  if (run.argv.empty()) return result;
  const std::vector<char*> argv = pointers(run.argv);
  const std::vector<char*> env = pointers(run.env);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return result;
  UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return result;
  if (pid == 0) become_child(argv.data(), env.data(), write_end.get(), run.pass_fd, parent);
  // The parent's copy must go, or collect() would never see end of file and would wait out the
  // whole limit.
  write_end.reset();

  const auto deadline = std::chrono::steady_clock::now() + run.limit;
  int wstatus = 0;
  const bool in_time = collect(read_end.get(), deadline, run.max_output, result.output) &&
                       wait_until(pid, deadline, wstatus);
  if (!in_time) {
    ::kill(pid, SIGKILL);
    // SIGKILL cannot be caught, so this wait has no deadline; it reaps the child, which would
    // otherwise remain a zombie. Output read so far stays in the result.
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    result.end = ChildEnd::out_of_time;
    return result;
  }
  if (WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
    // 127 from the child itself: execve found nothing to run.
    result.end = result.status == 127 ? ChildEnd::not_started : ChildEnd::exited;
  } else {
    result.end = ChildEnd::signalled;
  }
  return result;
}

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    // At the last folder find() gives npos, which min() cuts to the length; start then passes the
    // end and the loop stops.
    const size_t end = std::min(folders.find(':', start), folders.size());
    std::string folder = folders.substr(start, end - start);
    start = end + 1;
    if (folder.empty() || folder[0] != '/') continue;  // a relative PATH entry is not trusted
    const std::string candidate = folder + "/" + name;
    struct stat st {};
    // Directories can pass the X_OK test too, so only a regular file counts.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

}  // namespace plat
