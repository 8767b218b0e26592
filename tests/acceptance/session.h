// The utility as a user meets it: the real binary started as ./scripts/run
// starts it (no machine options: the default machine, its images created in
// a fresh data folder), in a tmux terminal with a UTF-8 locale. The shell
// around it prints the exit status and the terminal's line discipline when
// the program ends, then stays for commands, so a test can see that the
// terminal is usable again. Every wait is bounded by the text expected on
// the screen; the tmux server goes with the session on every path.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_process.h"
#include "support/tmux.h"

namespace ztest {

using namespace std::chrono_literals;

// The data folder of one journey (XDG_DATA_HOME) and the default machine's
// images in it.
class DataHome {
 public:
  std::string path() const { return dir_.path().string(); }
  std::string image(int slot) const {
    return dir_.file("zurar/slot") + std::to_string(slot) + "-target0.img";
  }
  std::string file(const std::string& name) const { return dir_.file(name); }
  std::string write(const std::string& name, const std::string& text) const {
    return dir_.write(name, text);
  }

 private:
  ztest::TempDir dir_;
};

// A headless run on the same default machine: keys from a script, the
// snapshots kept. For preparing disks and for pictures of the screens.
struct HeadlessRun {
  int status = -1;
  std::string err;
  std::string snapshots;
};
HeadlessRun run_headless(const DataHome& home, const std::string& script,
                         const std::vector<std::string>& options = {});

class Session {
 public:
  Session(const DataHome& home, std::vector<std::string> options = {}, int cols = 80,
          int rows = 25);

  bool ok() const { return tmux_.ok(); }
  const ztest::Tmux& tmux() const { return tmux_; }

  // tmux key names ("Enter", "Escape", "F1", "IC", "DC", "Down", "C-c")
  // or single characters.
  void keys(const std::vector<std::string>& names) const { tmux_.send_keys(names); }
  // Text typed as it stands.
  void type(const std::string& text) const { tmux_.send_keys({"-l", text}); }

  // Waits until the screen shows `text` (anywhere) or no longer shows it.
  bool shows(const std::string& text, std::chrono::milliseconds limit = kMustCome) const;
  bool hides(const std::string& text, std::chrono::milliseconds limit = kMustCome) const;
  // Waits until row `row` (0 at the top, as rows() numbers them) holds `text`.
  bool row_shows(int row, const std::string& text,
                 std::chrono::milliseconds limit = kMustCome) const;

  // The screen's rows, numbered as the program numbers them: on a 24-row
  // terminal, which leaves out the title frame's top line, row 0 is empty.
  std::vector<std::string> rows(bool with_escapes = false) const;
  std::string screen() const { return tmux_.text(); }

  // The program's exit status, once the shell has printed it.
  std::optional<int> exit_status(std::chrono::milliseconds limit = kMustCome) const;

 private:
  ztest::Tmux tmux_;
  int top_;  // screen rows the terminal leaves out at the top
};

// The selection line of row 24 as the terminal shows it (trailing blanks
// dropped by tmux).
inline const std::string kSelectionLine =
    "         ◄──┘ Select     ↑↓ UpDown     <F1>  Help       <ESC>  Exit";
inline const std::string kEditingLine =
    " <INS> Create  <DEL> Delete  ◄──┘ Format  ↑↓ Up Down  <F1> Help  <ESC> Exit";
inline const std::string kFormatLine =
    "         ◄──┘ Format     ↑↓ UpDown     <F1>  Help       <ESC>  Exit";

std::string repeat(const std::string& s, int n);

}  // namespace ztest

// Checks on a running session for test bodies: each waits for the screen
// and, on failure, stops the test and shows the screen.
#define SEE(session, text) \
  ASSERT_TRUE((session).shows(text)) << "waiting for \"" << (text) << "\":\n" << (session).screen()
#define GONE(session, text)                                                         \
  ASSERT_TRUE((session).hides(text)) << "waiting for \"" << (text) << "\" to go:\n" \
                                     << (session).screen()
#define ROW(session, row, text)                                       \
  ASSERT_TRUE((session).row_shows(row, text))                         \
      << "waiting for \"" << (text) << "\" on row " << (row) << ":\n" \
      << (session).screen()
