// Termination, resize, stop and continue signals of the process, taken on
// a thread of their own. The constructor blocks SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGWINCH, SIGTSTP and SIGCONT in the calling thread (a blocked SIGCONT
// still continues the process), and SIGTTOU, so that terminal settings and
// output never stop the process (the terminal presenter checks that it is
// in the foreground instead); construct it before any other thread
// starts, so that every thread inherits the mask and the signals reach only
// the watcher, which runs the actions given, and before curses starts, which
// must find SIGTSTP already handled (see the constructor). The default for a termination
// signal: hold block writes (a write in progress finishes first), run
// `restore`, then end the process by that signal (SIGQUIT with its core
// dump, where the limits allow one).
#pragma once
#include <functional>
#include <thread>

namespace plat {

class SignalWatcher {
 public:
  struct Actions {
    // Runs before the process ends by a termination signal (SIGINT,
    // SIGTERM, SIGHUP, SIGQUIT), after block writes are held; gives the
    // terminal back.
    std::function<void()> restore;
    // SIGINT only: return true when the signal was taken (the REBOOT
    // notice's restart key) and the process is not to end by it.
    std::function<bool()> interrupt;
    std::function<void()> resize;   // SIGWINCH
    std::function<void()> suspend;  // SIGTSTP; without it Ctrl+Z does nothing
    std::function<void()> resume;   // SIGCONT: the process was continued
  };

  explicit SignalWatcher(Actions actions);
  ~SignalWatcher();  // stops watching; the signals stay blocked
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  void run();
  [[noreturn]] void terminate(int sig);

  Actions actions_;
  int signal_fd_ = -1;
  int stop_fd_ = -1;
  std::thread thread_;
};

}  // namespace plat
