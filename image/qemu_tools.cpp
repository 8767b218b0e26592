/*
 * Starts QEMU's programs as child processes, sees them to their end and turns what they said and
 * how they ended into text for messages. A tool that runs briefly goes through run_qemu_tool,
 * which starts it with start_child, collects its pipes until a deadline, reaps it with wait_child
 * and shortens its output with qemu_cause. A daemon can be given a DaemonWatcher, a forked process
 * that ends it once the write end of a pipe is closed. Forked children may make only
 * async-signal-safe calls, so whatever needs memory is prepared before the fork.
 */
#include "image/qemu_tools.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/child_process.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace image {
namespace {

// The file descriptor a systemd-activated server finds its socket at.
constexpr int kListenFd = 3;

// The environment for a child: the run's own, without its LISTEN_*
// variables; with a listening socket also LISTEN_FDS=1 and room for
// LISTEN_PID, which only the child can fill in.
struct ChildEnvironment {
  std::vector<std::string> strings;
  std::vector<char*> pointers;
  // Index of the LISTEN_PID entry, the same in both vectors; -1 without a listening socket.
  int pid_slot = -1;
};

ChildEnvironment child_environment(bool listening) {
  ChildEnvironment env;
  for (char** e = environ; e && *e; ++e) {
    if (std::strncmp(*e, "LISTEN_", 7) == 0) continue;
    env.strings.emplace_back(*e);
  }
  if (listening) {
    env.strings.emplace_back("LISTEN_FDS=1");
    // Twenty bytes hold the longest 64-bit number in decimal, so the child can write its pid in
    // place without allocating.
    env.strings.emplace_back("LISTEN_PID=" + std::string(20, '\0'));
    env.pid_slot = static_cast<int>(env.strings.size()) - 1;
  }
  // Pointers are taken only once every string is in: a growing vector moves its strings, and a
  // short string's characters move with it. Returning the vectors keeps their elements where they
  // are.
  for (std::string& s : env.strings) env.pointers.push_back(s.data());
  env.pointers.push_back(nullptr);
  return env;
}

// After fork, before exec: only async-signal-safe calls.
[[noreturn]] void become_child(const std::vector<char*>& argv, ChildEnvironment& env,
                               const ChildSetup& setup, pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(127);  // the run ended before the signal was set
  // A blocked signal stays blocked across fork and exec, so a mask inherited from the calling
  // thread could keep SIGTERM from the program.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // The limit is only ever lowered, and 0 leaves it alone; an unlimited run has the largest
  // possible value here, so any other limit applies.
  if (rlimit now{}; setup.memory_bytes != 0 && ::getrlimit(RLIMIT_AS, &now) == 0 &&
                    setup.memory_bytes < now.rlim_cur) {
    now.rlim_cur = setup.memory_bytes;
    ::setrlimit(RLIMIT_AS, &now);
  }
  int null_fd = ::open("/dev/null", O_RDWR);
  int out = setup.stdout_fd >= 0 ? setup.stdout_fd : null_fd;
  int err = setup.stderr_fd >= 0 ? setup.stderr_fd : null_fd;
  if (null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
    ::_exit(127);
  // The copy dup2 makes is open across exec, but dup2 onto the same number changes nothing, so a
  // socket already at 3 has its close-on-exec flag cleared instead.
  if (setup.listen_fd >= 0) {
    if (setup.listen_fd == kListenFd) {
      ::fcntl(kListenFd, F_SETFD, 0);
    } else if (::dup2(setup.listen_fd, kListenFd) < 0) {
      ::_exit(127);
    }
    // The pid is known only after the fork. Its digits come out last first and are turned round:
    // 4711 is gathered as 1, 1, 7, 4 and written as 4711.
    char* slot = env.pointers[static_cast<size_t>(env.pid_slot)] + std::strlen("LISTEN_PID=");
    char digits[20];
    int n = 0;
    for (unsigned long p = static_cast<unsigned long>(::getpid()); p > 0 || n == 0; p /= 10)
      digits[n++] = static_cast<char>('0' + p % 10);
    for (int i = 0; i < n; ++i) slot[i] = digits[n - 1 - i];
    slot[n] = '\0';
  }
  // Nothing else of the run's reaches the child: a descriptor of another
  // image's connection held there would keep that daemon from seeing the
  // run end.
  ::close_range(setup.listen_fd >= 0 ? kListenFd + 1 : kListenFd, ~0U, 0);
  ::execve(argv[0], argv.data(), env.pointers.data());
  ::_exit(127);
}

// The watcher repeats its signal at this interval, SIGTERM for the first 30 s and SIGKILL after
// that. The run waits 5 s longer for the watcher, so that it is not itself killed before it has
// got to SIGKILL.
constexpr int kWatchRepeatMilliseconds = 50;
constexpr int kWatcherKillMilliseconds = 30000;
constexpr int kWatcherEndMilliseconds = kWatcherKillMilliseconds + 5000;

// Closes every descriptor but `a` and `b` (a < b).
void close_all_but(int a, int b) {
  // Both bounds of close_range are inclusive: 4 and 7 close 0 to 3, 5 to 6 and 8 upwards. The
  // tests skip empty ranges, and with a = 0 the upper bound would wrap round to the highest
  // number.
  if (a > 0) ::close_range(0, static_cast<unsigned>(a) - 1, 0);
  if (b > a + 1) ::close_range(static_cast<unsigned>(a) + 1, static_cast<unsigned>(b) - 1, 0);
  ::close_range(static_cast<unsigned>(b) + 1, ~0U, 0);
}

// The watcher, after fork: only async-signal-safe calls.
[[noreturn]] void watch(int alive_fd, int daemon_fd) {
  // Signals sent to the whole process group, such as Ctrl-C at the terminal, must not end the
  // watcher before the daemon.
  sigset_t all;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, nullptr);
  // This also closes the watcher's inherited copy of the pipe's write end; while that stayed open,
  // the pipe would never read as ended. Write ends of other watchers' pipes go the same way.
  close_all_but(std::min(alive_fd, daemon_fd), std::max(alive_fd, daemon_fd));
  pollfd fds[2] = {{daemon_fd, POLLIN, 0}, {alive_fd, POLLIN, 0}};
  // The pipe reads as its end once the run is gone; the pidfd once the
  // daemon has ended.
  while (::poll(fds, 2, -1) < 0 || (fds[0].revents == 0 && fds[1].revents == 0)) {
  }
  // The signal goes out at once and then after each 50 ms without an end, so SIGTERM is sent at 0,
  // 50, ... 29950 ms, at most 600 times. A daemon that ended first gets none.
  for (int waited = 0; fds[0].revents == 0; waited += kWatchRepeatMilliseconds) {
    const int sig = waited < kWatcherKillMilliseconds ? SIGTERM : SIGKILL;
    ::syscall(SYS_pidfd_send_signal, daemon_fd, sig, nullptr, 0);
    ::poll(fds, 1, kWatchRepeatMilliseconds);
  }
  ::_exit(0);
}

}  // namespace

// The pidfd stands for this very process, so a later process with the same pid is never signalled.
// Without a pidfd or a pipe no watcher is started, and the constructor reports nothing.
DaemonWatcher::DaemonWatcher(pid_t daemon) {
  plat::UniqueFd daemon_fd(static_cast<int>(::syscall(SYS_pidfd_open, daemon, 0)));
  int fds[2];
  if (!daemon_fd || ::pipe2(fds, O_CLOEXEC) != 0) return;
  plat::UniqueFd watched_end(fds[0]);
  alive_fd_ = fds[1];
  pid_ = ::fork();
  // watch never returns, so the child runs no destructors of the run's objects.
  if (pid_ == 0) watch(watched_end.get(), daemon_fd.get());
  if (pid_ < 0) release();
}

DaemonWatcher::~DaemonWatcher() { release(); }

DaemonWatcher::DaemonWatcher(DaemonWatcher&& o) noexcept
    : alive_fd_(std::exchange(o.alive_fd_, -1)), pid_(std::exchange(o.pid_, -1)) {}

DaemonWatcher& DaemonWatcher::operator=(DaemonWatcher&& o) noexcept {
  if (this != &o) {
    // The daemon watched so far is seen to its end first, so an assignment can block for as long
    // as release does.
    release();
    alive_fd_ = std::exchange(o.alive_fd_, -1);
    pid_ = std::exchange(o.pid_, -1);
  }
  return *this;
}

void DaemonWatcher::release() {
  // The pipe's end tells the watcher to see the daemon to its end, if it
  // has not ended yet.
  if (alive_fd_ >= 0) ::close(std::exchange(alive_fd_, -1));
  // The pipe has to be closed before this wait, since the watcher stays until it sees that end or
  // the daemon's. After the wait the daemon has normally ended too.
  if (pid_ > 0) wait_child(std::exchange(pid_, -1), kWatcherEndMilliseconds);
}

std::string missing_program_text(const std::string& program) {
  return "needs " + program + ", which is not installed (it is in the package " + kQemuPackage +
         ")";
}

// Returns the child's pid, or -1 when fork fails. A program that cannot be executed shows only
// later, as exit status 127. argv[0] must be a path, as execve does not search PATH.
pid_t start_child(const std::vector<std::string>& argv, const ChildSetup& setup) {
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  ChildEnvironment env = child_environment(setup.listen_fd >= 0);
  // Taken before the fork, so the child can tell whether its parent has already gone.
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) become_child(pointers, env, setup, parent);
  return pid;
}

namespace {

bool make_pipe(plat::UniqueFd& read_end, plat::UniqueFd& write_end) {
  int fds[2];
  // Close-on-exec keeps both ends out of other programs the run starts; the child's copies at 1
  // and 2 do not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end = plat::UniqueFd(fds[0]);
  write_end = plat::UniqueFd(fds[1]);
  return true;
}

// Reads the child's pipes to their end, or until `deadline`; false when
// the deadline came first.
bool read_child_output(int err_fd, int out_fd, std::string& err, std::string* out,
                       std::chrono::steady_clock::time_point deadline) {
  // Both pipes are polled together, since a child blocked on one full pipe would never finish the
  // other. A descriptor set to -1 has reached its end, and poll passes over it.
  pollfd fds[2] = {{err_fd, POLLIN, 0}, {out_fd, POLLIN, 0}};
  std::string* into[2] = {&err, out};
  const nfds_t count = out_fd >= 0 ? 2 : 1;
  char buffer[4096];
  while (fds[0].fd >= 0 || (count == 2 && fds[1].fd >= 0)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (::poll(fds, count, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
      if (r > 0)
        into[i]->append(buffer, static_cast<size_t>(r));
      else if (r == 0 || errno != EINTR)
        fds[i].fd = -1;
    }
  }
  return true;
}

}  // namespace

// Returns the exit status, 128 plus the signal's number for a killed tool (139 for signal 11), or
// -1 when it could not be started. A tool past its deadline gives 137.
int run_qemu_tool(const std::vector<std::string>& argv, std::string& output, std::string& error,
                  std::string* out) {
  std::vector<std::string> args = argv;
  args[0] = plat::find_program(argv[0]);
  if (args[0].empty()) {
    error = missing_program_text(argv[0]);
    return -1;
  }
  plat::UniqueFd err_read, err_write, out_read, out_write;
  if (!make_pipe(err_read, err_write) || (out && !make_pipe(out_read, out_write))) {
    error = "cannot start " + argv[0] + ": " + std::strerror(errno);
    return -1;
  }
  ChildSetup setup;
  setup.stderr_fd = err_write.get();
  setup.stdout_fd = out_write.get();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kToolMilliseconds);
  pid_t pid = start_child(args, setup);
  // Saved before the pipe ends are closed, which may change errno.
  int start_error = errno;
  // The run's own write ends must go before reading starts, or the pipes would not end when the
  // child does.
  err_write.reset();
  out_write.reset();
  if (pid < 0) {
    error = "cannot start " + argv[0] + ": " + std::strerror(start_error);
    return -1;
  }
  const bool ended = read_child_output(err_read.get(), out_read.get(), output, out, deadline);
  // The pipes can end shortly before the process does, hence a wait even then; after a missed
  // deadline the wait of 0 leads almost directly to SIGKILL.
  const int status = wait_child(pid, ended ? kToolMilliseconds : 0);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (!ended) {
    error = argv[0] + " took longer than " + std::to_string(kToolMilliseconds / 1000) +
            " s and was stopped";
  } else if (code != 0) {
    error = qemu_cause(output);
    if (error.empty()) error = argv[0] + " " + child_end_text(status);
  }
  return ended ? code : 128 + SIGKILL;
}

std::string qemu_cause(const std::string& output) {
  std::string cause;
  size_t at = 0;
  while (at < output.size()) {
    size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(at, end - at);
    at = end + 1;
    // The prefixes come off in the order they are nested: "qemu-nbd: Failed to blk_new_open 'a':
    // Could not open 'a': No such file" loses the program's name, then each quoted part, and
    // leaves "No such file". Lines with nothing left are dropped, the others joined with "; ".
    for (const char* prefix : {"qemu-nbd: ", "qemu-img: "}) {
      if (line.rfind(prefix, 0) == 0) line.erase(0, std::strlen(prefix));
    }
    // "Could not open 'driver=qcow2,...': " says only which image, which
    // the message names already.
    for (const char* prefix : {"Failed to blk_new_open '", "Could not open '"}) {
      size_t quote_end = line.find("': ");
      if (line.rfind(prefix, 0) == 0 && quote_end != std::string::npos)
        line.erase(0, quote_end + 3);
    }
    if (line.empty()) continue;
    if (!cause.empty()) cause += "; ";
    cause += line;
  }
  return cause;
}

std::string qemu_open_failure(const std::string& path, const char* format, const std::string& said,
                              const std::string& ended) {
  // The tests look at the full output, not the shortened cause, and a lock message is answered
  // before anything else.
  if (said.find(" lock") != std::string::npos || said.find("another process") != std::string::npos)
    return path + ": the image is in use by another program";
  std::string cause = qemu_cause(said);
  if (cause.empty()) cause = ended;
  if (said.find("encrypt") != std::string::npos)
    return path + ": the image is encrypted, and zurar has no key for it (" + cause + ")";
  return path + ": cannot open the " + format + " image: " + cause;
}

// Returns the status as waitpid gives it. A child still running after the given time is killed,
// and the call then blocks until it is reaped, so no zombie stays behind.
int wait_child(pid_t pid, int milliseconds) {
  int status = 0;
  // The kernel says when the child ends (a pidfd turns readable), so the
  // wait ends with it rather than at the next look of a polling loop (a
  // daemon's end after its connection closes takes a few milliseconds).
  const plat::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  const timespec pause{0, 1'000'000};
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return status;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The time left is cut to whole milliseconds, so 0.4 ms counts as 0; the 1 added to the poll
    // below keeps the loop from spinning through that last fraction.
    if (left.count() < 0) break;
    if (pidfd) {
      pollfd p{pidfd.get(), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()) + 1);
    } else {
      ::nanosleep(&pause, nullptr);  // a kernel without pidfds (before Linux 5.3)
    }
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Reads on from a program's name, as in "qemu-img ended with status 1".
std::string child_end_text(int status) {
  if (WIFEXITED(status)) return "ended with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status))
    return "was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  return "ended";
}

}  // namespace image
