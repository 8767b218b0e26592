#include "platform/signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "platform/process.h"

namespace plat {
namespace {

sigset_t watched_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGTSTP, SIGCONT}) sigaddset(&set, s);
  return set;
}

// Never runs (the signal stays blocked and is read from the signalfd); its
// presence is what matters, see the constructor.
void stop_key_taken(int) {}

}  // namespace

SignalWatcher::SignalWatcher(Actions actions) : actions_(std::move(actions)) {
  sigset_t set = watched_signals();
  // SIGTTOU blocked as well: with a wrapper shell between the job's shell
  // and this process, the job counts as stopped before the terminal is
  // given back, and a stop by SIGTTOU halfway through would leave it taken.
  sigset_t blocked = set;
  sigaddset(&blocked, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  // A handler of our own for SIGTSTP keeps curses from installing its own:
  // curses does so only over the default action, and with its own in place
  // it sets SIGTSTP to "ignore" for the length of every screen update. An
  // ignore discards a pending SIGTSTP even while it is blocked, so a Ctrl+Z
  // that came while the clock was being drawn, before this thread read it,
  // was lost without a trace.
  struct sigaction own {};
  own.sa_handler = stop_key_taken;
  sigemptyset(&own.sa_mask);
  own.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &own, nullptr);
  signal_fd_ = signalfd(-1, &set, SFD_CLOEXEC);
  stop_fd_ = eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { run(); });
}

SignalWatcher::~SignalWatcher() {
  uint64_t one = 1;
  if (write(stop_fd_, &one, sizeof one) < 0) {
    // Cannot happen for an eventfd below its limit; the join would hang.
    std::abort();
  }
  thread_.join();
  close(signal_fd_);
  close(stop_fd_);
}

void SignalWatcher::run() {
  for (;;) {
    pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    signalfd_siginfo info{};
    if (read(signal_fd_, &info, sizeof info) != sizeof info) continue;
    int sig = static_cast<int>(info.ssi_signo);
    switch (sig) {
      case SIGWINCH:
        if (actions_.resize) actions_.resize();
        break;
      case SIGTSTP:
        if (actions_.suspend) actions_.suspend();
        break;
      case SIGCONT:
        if (actions_.resume) actions_.resume();
        break;
      case SIGINT:
        if (actions_.interrupt && actions_.interrupt()) break;
        terminate(sig);
      default:
        terminate(sig);
    }
  }
}

void SignalWatcher::terminate(int sig) {
  hold_writes();
  if (actions_.restore) actions_.restore();
  // End the process by the signal itself, as its default action does.
  signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
  _exit(128 + sig);
}

}  // namespace plat
