// The terminal presenter: shows the video grid in the process's terminal
// through ncursesw. Every code page 437 byte is shown as its glyph (plain
// ASCII stand-ins where the locale is not UTF-8); PC colours become the
// terminal's colours, bright foregrounds through 16 colours where the
// terminal has them and bold elsewhere; a terminal without colours, or a
// monochrome display, shows normal, bright and reverse video only. The
// screen sits at the top left of a larger terminal; a terminal smaller than
// 80 x 25 shows a message until it is big enough again.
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

#include "platform/presenter.h"
#include "platform/video.h"

namespace plat {

struct TerminalSize {
  int rows = 0, cols = 0;
  bool fits() const { return rows >= kRows && cols >= kCols; }
};

// The size of the terminal behind `fd`; rows and cols 0 when it is not one.
TerminalSize terminal_size(int fd);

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
  // Ctrl+Z: give the terminal back, stop the process, take it again on
  // continue and redraw everything.
  void suspend();
  // Ends curses and gives the terminal back; idempotent, any thread. Later
  // calls of present() do nothing.
  void restore();

  // For the keyboard: runs `f` under the curses lock while curses is up and
  // the terminal is big enough; false otherwise.
  template <class F>
  bool with_input(F&& f) {
    std::lock_guard l(lock_);
    if (closed_ || too_small_) return false;
    f();
    return true;
  }
  // Sleeps up to `max_wait` while the terminal is too small (keys wait in
  // the terminal meanwhile). True when it is usable.
  bool wait_usable(std::chrono::milliseconds max_wait);

 private:
  TerminalPresenter() = default;
  void init_colours();
  void draw_cell(int row, int col, Cell cell);
  void redraw_all();  // under lock_
  void apply_size();  // under lock_
  void show_too_small(TerminalSize size);

  std::mutex lock_;
  std::condition_variable usable_cv_;
  bool closed_ = false;
  bool too_small_ = false;
  bool mono_ = false;
  bool utf8_ = false;
  bool colours16_ = false;  // 16 colours and enough pairs for every attribute
  bool all_pairs8_ = false;  // 8 colours with a pair for each of the 64 attributes
  std::atomic<bool> resize_pending_{false};
  bool have_shown_ = false;
  ScreenState shown_;       // what the terminal shows
  uint64_t shown_generation_ = 0;
  int shown_cursor_ = -1;   // curses cursor visibility last set
};

}  // namespace plat
