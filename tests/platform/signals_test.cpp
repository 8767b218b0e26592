#include "platform/signals.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

template <typename Pred>
bool wait_until(Pred pred, std::chrono::milliseconds bound) {
  auto deadline = Clock::now() + bound;
  while (!pred()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

std::atomic<bool> g_watcher_busy{false};
std::atomic<bool> g_release_watcher{false};
std::atomic<bool> g_suspended{false};

// Exit status of the child: 0 when the stop key reached the suspend action.
enum ChildResult {
  kSuspendSeen = 0,
  kSuspendLost = 1,
  kNoPty = 2,
  kNoCurses = 3,
  kWatcherIdle = 4
};

// A Ctrl+Z (SIGTSTP) that is still pending, because the watcher thread is
// busy with another signal, while another thread updates the screen with
// curses, must still reach the suspend action afterwards. Curses, left to
// itself, ignores SIGTSTP around each update, which discards a pending one.
int stop_key_pending_across_a_screen_update() {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return kNoPty;
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0) return kNoPty;

  plat::SignalWatcher watcher({
      .restore = nullptr,
      .interrupt = nullptr,
      .resize =
          [] {
            g_watcher_busy = true;
            while (!g_release_watcher) std::this_thread::sleep_for(1ms);
          },
      .suspend = [] { g_suspended = true; },
      .resume = nullptr,
  });
  kill(getpid(), SIGWINCH);
  if (!wait_until([] { return g_watcher_busy.load(); }, 10s)) return kWatcherIdle;
  kill(getpid(), SIGTSTP);  // stays pending: the watcher is held in resize

  FILE* out = fdopen(slave, "w");
  FILE* in = fdopen(dup(slave), "r");
  SCREEN* screen = out && in ? newterm("xterm", out, in) : nullptr;
  if (!screen) return kNoCurses;
  mvaddstr(0, 0, "drawn while a stop key waits");
  refresh();
  endwin();
  delscreen(screen);

  g_release_watcher = true;
  return wait_until([] { return g_suspended.load(); }, 10s) ? kSuspendSeen : kSuspendLost;
}

// The watcher blocks signals for good and takes over process-wide signal
// handling, so the case runs in a child process of its own.
TEST(SignalWatcher, StopKeyPendingDuringACursesUpdateStillSuspends) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(stop_key_pending_across_a_screen_update());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), kSuspendSeen)
      << "1: the stop key was lost; 2: no pty; 3: curses did not start; 4: watcher idle";
}

// Each termination signal runs the restore action (which gives the
// terminal back), then ends the process by that same signal, so that the
// shell reports it as it would without the watcher.
TEST(SignalWatcher, TerminationSignalsRestoreThenEndByTheSignal) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    int marker[2];
    ASSERT_EQ(pipe(marker), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(marker[0]);
      const rlimit no_core{0, 0};  // SIGQUIT's core dump is not wanted here
      setrlimit(RLIMIT_CORE, &no_core);
      static int restored_fd = marker[1];
      plat::SignalWatcher watcher({
          .restore = [] { (void)!write(restored_fd, "r", 1); },
          .interrupt = [] { return false; },
          .resize = nullptr,
          .suspend = nullptr,
          .resume = nullptr,
      });
      kill(getpid(), sig);
      for (;;) pause();
    }
    close(marker[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    char got = 0;
    EXPECT_EQ(read(marker[0], &got, 1), 1) << "restore did not run";
    close(marker[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
  }
}

}  // namespace
