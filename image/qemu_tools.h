// Starting QEMU's image tools (qemu-img, qemu-nbd) as children of the run.
// A child never outlives the run: it gets SIGTERM when the thread that
// started it ends, whatever the way (a parent-death signal), and it starts
// with no signal blocked or caught, whatever the run's threads block, and
// with no descriptor of the run's but those it is given. It is bounded: a
// damaged or hostile image (a backing chain that loops, tables that claim
// terabytes) can make a tool grow or spin without end, so each gets at most
// kToolMemoryBytes of address space and qemu-img at most kToolMilliseconds.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace image {

inline constexpr const char* kQemuPackage = "qemu-utils";
// qemu-nbd takes about 250 MiB of address space, qemu-img check on a 2 TiB
// qcow2 less than 512 MiB.
inline constexpr uint64_t kToolMemoryBytes = uint64_t{2} << 30;
inline constexpr int kToolMilliseconds = 60000;

// "needs qemu-nbd, which is not installed (it is in the package qemu-utils)".
std::string missing_program_text(const std::string& program);

// What a child gets besides its arguments.
struct ChildSetup {
  int stdout_fd = -1;  // the child's standard output; -1: /dev/null
  int stderr_fd = -1;  // the child's standard error; -1: /dev/null
  int listen_fd = -1;  // handed over as a systemd listening socket (fd 3); -1: none
  uint64_t memory_bytes = kToolMemoryBytes;  // RLIMIT_AS, when below the run's own
};

// Starts argv[0] (a full path) with `setup`; the child's pid, or -1 with errno set.
pid_t start_child(const std::vector<std::string>& argv, const ChildSetup& setup);

// Keeps sending SIGTERM to a daemon once the run has died, until the daemon
// ends (SIGKILL after 30 s of them): a daemon can lose its
// parent-death signal (qemu-nbd takes one that comes while it starts as
// nothing, and one stuck opening its image never gets to it), and a run
// killed outright (SIGKILL) cannot hold off its end. A small child of the run, with every signal
// blocked, watches a pipe the run holds and the daemon's pidfd; it ends
// with the daemon. Where the kernel has no pidfds there is no watcher.
class DaemonWatcher {
 public:
  DaemonWatcher() = default;
  explicit DaemonWatcher(pid_t daemon);
  ~DaemonWatcher();  // the run lets go of the pipe and waits for the watcher
  DaemonWatcher(const DaemonWatcher&) = delete;
  DaemonWatcher& operator=(const DaemonWatcher&) = delete;
  DaemonWatcher(DaemonWatcher&& o) noexcept;
  DaemonWatcher& operator=(DaemonWatcher&& o) noexcept;

 private:
  void release();
  int alive_fd_ = -1;  // the run's end of the pipe
  pid_t pid_ = -1;
};

// Runs the QEMU tool argv[0] (looked up on $PATH) to its end, for
// kToolMilliseconds at most: its exit status (128 + the signal when one
// ended it), with what it wrote to standard error in `output` (and to
// standard output in `*out`, when given; else that goes to /dev/null) and,
// when the status is not 0, the cause in `error` ("qemu-img took longer
// than 60 s and was stopped" when it was); -1 when it could not be started
// ("needs qemu-img, which is not installed ..." in `error`).
int run_qemu_tool(const std::vector<std::string>& argv, std::string& output, std::string& error,
                  std::string* out = nullptr);

// What a QEMU tool wrote to standard error, made a cause for a message:
// without its "qemu-nbd: " prefixes, its lines joined, the quoting of the
// image's name taken out.
std::string qemu_cause(const std::string& output);

// Why a QEMU tool could not open the image at `path` in `format`, from
// what it said (`ended`, how it ended, when it said nothing): "PATH: the
// image is in use by another program", "PATH: the image is encrypted, and
// zurar has no key for it (...)", "PATH: cannot open the qcow2 image: CAUSE".
std::string qemu_open_failure(const std::string& path, const char* format, const std::string& said,
                              const std::string& ended);

// Waits for `pid` to end, at most `milliseconds`; then it is killed. The
// child's wait status.
int wait_child(pid_t pid, int milliseconds);

// "ended with status 1", "was killed by signal 9 (Killed)".
std::string child_end_text(int status);

}  // namespace image
