// A tmux server of its own for terminal tests: one session of a given size
// running one shell command, its screen read back as text (or with colour
// escapes), keys sent by tmux's key names. Every wait is bounded; the
// server is killed and its socket (in a folder of its own, not tmux's
// shared one) removed when the object goes. A screen that cannot be read
// fails the test: an empty capture would pass every "not on the screen".
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "files.h"
#include "wait_until.h"

namespace ztest {

class Tmux {
 public:
  // Starts the session; ok() tells whether tmux ran. The session ends with
  // the command, so commands whose end is examined should sleep after it.
  Tmux(int cols, int rows, const std::string& command);
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  bool ok() const { return ok_; }
  // The visible rows (with_escapes: tmux's SGR escapes for colours); a
  // failed capture is a failure of the test, and gives no rows.
  std::vector<std::string> rows(bool with_escapes = false) const;
  std::string text() const;  // rows joined with line ends
  void send_keys(const std::vector<std::string>& keys) const;
  // The bytes `first` (as hex, "1b"), then after `gap` (measured by the
  // tmux server, not by separate clients) the text `rest` as it stands: an
  // escape sequence cut in two as a slow link delivers it.
  void send_split(const std::string& first_hex, std::chrono::milliseconds gap,
                  const std::string& rest) const;
  void resize(int cols, int rows) const;
  // Closes the pane as a terminal window closes: its command gets a hangup.
  void kill_pane() const;
  // A tmux format expanded for the pane ("#{cursor_flag}", "#{cursor_x}").
  std::string pane_format(const std::string& format) const;
  // The bytes waiting in the pane's terminal for its program to read them,
  // -1 when the terminal cannot be asked: keys a program must not read stay
  // counted here once tmux has delivered them.
  int input_unread() const;
  // The process id of the pane's command (the shell that tmux started).
  int pane_pid() const;
  // Waits until `done(text())` holds; false after `limit`.
  bool wait_for(const std::function<bool(const std::string&)>& done,
                std::chrono::milliseconds limit = kMustCome) const;
  bool wait_for_text(const std::string& needle, std::chrono::milliseconds limit = kMustCome) const;

 private:
  std::string run(const std::vector<std::string>& args, int* status = nullptr,
                  std::string* err = nullptr) const;
  TempDir socket_dir_;
  mutable int failed_captures_ = 0;
  std::string socket_;
  bool ok_ = false;
};

// Quotes a word for sh.
std::string shell_quote(const std::string& s);

}  // namespace ztest
