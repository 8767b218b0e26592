// The terminal presenter: shows the video grid in the process's terminal
// through ncursesw. Every code page 437 byte is shown as its glyph (plain
// ASCII stand-ins where the locale is not UTF-8); PC colours become the
// terminal's colours, bright foregrounds through 16 colours where the
// terminal has them and bold elsewhere; a terminal without colours, or a
// monochrome display, shows normal, bright and reverse video only. The
// screen sits at the top left of a larger terminal. A terminal of 24 rows
// shows rows 1 to 24: row 0 is the top line of the title frame, which
// carries no text on any screen. A smaller terminal shows a message until
// it is big enough again; keys typed meanwhile are thrown away.
//
// Job control: suspend() gives the terminal back as the shell left it
// (main screen, cursor shown, its line modes) and nothing is drawn until
// resume(), which takes the terminal again and redraws all of it. Keys
// still waiting when the terminal is given back for good are discarded, so
// that none reaches the shell.
//
// Only cells that changed since the last present() are sent, and only at
// present() moments. Curses is used under one lock, shared with the
// terminal keyboard, so any thread may present.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/presenter.h"
#include "platform/video.h"

namespace plat {

// The smallest terminal the screen is shown in: all columns, and all rows
// but the title frame's top line.
inline constexpr int kMinTerminalRows = kRows - 1;
inline constexpr int kMinTerminalCols = kCols;

// How often a program continued in the background looks whether it has
// been brought to the foreground.
inline constexpr std::chrono::milliseconds kForegroundPoll{100};

struct TerminalSize {
  int rows = 0, cols = 0;
  bool fits() const { return rows >= kMinTerminalRows && cols >= kMinTerminalCols; }
};

// `text` in lines of at most `width` characters, broken at blanks (a word
// longer than a line is cut).
std::vector<std::string> wrap_words(std::string_view text, int width);

// The size of the terminal behind `fd`; rows and cols 0 when it is not one.
TerminalSize terminal_size(int fd);

// Started in the background (zurar &): stops the process, as the terminal
// would stop any program that sets its modes from there, until the shell
// brings it to the foreground. Call before SignalWatcher blocks SIGTTOU.
void wait_for_foreground();

// Whether the terminal named by TERM can show a full screen: it must be
// known and able to move the cursor (not "dumb", not a hardcopy terminal).
// false with `error` set otherwise.
bool terminal_can_show_screen(std::string& error);

class TerminalPresenter : public Presenter {
 public:
  // Starts curses on standard input and output. Returns nothing and sets
  // `error` when the terminal cannot be used. `mono` forces monochrome.
  static std::unique_ptr<TerminalPresenter> open(bool mono, std::string& error);
  ~TerminalPresenter() override;  // restores the terminal

  // Monochrome: forced, or the terminal has no colours.
  bool monochrome() const { return mono_; }
  bool utf8() const { return utf8_; }

  void present() override;

  // The terminal changed size (from the signal watcher): redraw at once.
  void resized();
  // Ctrl+Z (from the signal watcher): give the terminal back, draw nothing
  // from now on, and stop the process.
  void suspend();
  // The process was continued: take the terminal again (also after a stop
  // this program did not see, whose shell may have reset the modes) and
  // redraw everything; continued in the background, wait for the
  // foreground first.
  void resume();
  // Ends curses and gives the terminal back; idempotent, any thread. Later
  // calls of present() do nothing.
  void restore();

  // For the keyboard: runs `f` under the curses lock while curses is up,
  // not suspended, and the terminal is big enough; false otherwise. `f` is
  // given the number of times typed input was thrown away so far.
  template <class F>
  bool with_input(F&& f) {
    std::lock_guard l(lock_);
    if (!usable()) return false;
    f(input_flushes_);
    return true;
  }
  // Sleeps up to `max_wait` while the terminal is too small or given back
  // for a stop. True when it is usable.
  bool wait_usable(std::chrono::milliseconds max_wait);

 private:
  TerminalPresenter() = default;
  void init_colours();
  void draw_cell(int row, int col, Cell cell);
  void redraw_all();  // under lock_
  void apply_size();  // under lock_
  void show_too_small(TerminalSize size);
  void take_back();         // under lock_: curses up again after a stop, all redrawn
  bool foreground() const;  // the process group owns the terminal
  // Under lock_: continued in the background and now brought to the
  // foreground: takes the terminal back (true).
  bool back_in_foreground();
  bool usable() const { return !closed_ && !suspended_ && !too_small_; }  // under lock_

  std::mutex lock_;
  std::condition_variable usable_cv_;
  bool closed_ = false;
  bool too_small_ = false;
  bool suspended_ = false;   // given back for a stop; nothing is drawn
  bool background_ = false;  // suspended and continued in the background
  int top_row_ = 0;          // screen rows left out at the top (24-row terminal)
  bool mono_ = false;
  bool utf8_ = false;
  bool colours16_ = false;   // 16 colours and enough pairs for every attribute
  bool all_pairs8_ = false;  // 8 colours with a pair for each of the 64 attributes
  std::atomic<bool> resize_pending_{false};
  bool have_shown_ = false;
  ScreenState shown_;  // what the terminal shows
  uint64_t shown_generation_ = 0;
  int shown_cursor_ = -1;  // curses cursor visibility last set
  uint64_t input_flushes_ = 0;
};

}  // namespace plat
