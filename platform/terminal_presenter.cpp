#include "platform/terminal_presenter.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/cp437.h"

namespace plat {
namespace {

// PC colour numbers (black, blue, green, cyan, red, magenta, brown, grey)
// to curses colour numbers.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Colour pair of a foreground and background with 16 colours: 1 + bg*16 + fg.
short pair16(int fg, int bg) { return static_cast<short>(1 + bg * 16 + fg); }

// Pair 0 keeps the terminal's own colours, so that curses may clear the
// screen with one command instead of writing a blank into every cell; no
// cell is drawn with it. With 8 colours the pairs are 1 + bg*8 + fg where
// the terminal has 65 pairs or more, else bg*8 + fg with black on black left
// out (see draw_cell).
short pair8(int fg, int bg, bool all_pairs) {
  return static_cast<short>(bg * 8 + fg + (all_pairs ? 1 : 0));
}

bool has_capability(const char* name) {
  const char* value = tigetstr(name);
  return value != nullptr && value != reinterpret_cast<const char*>(-1) && *value != '\0';
}

// Ends curses: main screen, cursor shown, the shell's modes. A terminal
// without an alternate screen (the Linux console, vt100) keeps the run's
// screen, and the shell's prompt would land on its bottom row among the
// frames: it is cleared instead, the cursor at its top.
void leave_screen() {
  endwin();
  if (!has_capability("rmcup") && has_capability("clear")) putp(tigetstr("clear"));
  std::fflush(stdout);
}

}  // namespace

TerminalSize terminal_size(int fd) {
  struct winsize ws {};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0) return {};
  return {ws.ws_row, ws.ws_col};
}

void wait_for_foreground() {
  struct sigaction current {};
  sigaction(SIGTTOU, nullptr, &current);
  if (current.sa_handler == SIG_IGN) return;  // nothing would stop it: go on
  for (pid_t fg = tcgetpgrp(STDIN_FILENO); fg != -1 && fg != getpgrp();
       fg = tcgetpgrp(STDIN_FILENO))
    kill(getpid(), SIGTTOU);
}

std::unique_ptr<TerminalPresenter> TerminalPresenter::open(bool mono, std::string& error) {
  std::unique_ptr<TerminalPresenter> t(new TerminalPresenter());
  const char* codeset = nl_langinfo(CODESET);
  t->utf8_ = codeset && std::strcmp(codeset, "UTF-8") == 0;
  if (newterm(nullptr, stdout, stdin) == nullptr) {
    const char* term = std::getenv("TERM");
    error = std::string("cannot use the terminal (TERM=") + (term ? term : "") + ")";
    t->closed_ = true;
    return nullptr;
  }
  cbreak();  // Ctrl+C and Ctrl+Z stay signals
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  // The keyboard reads the terminal itself (platform/terminal_keys.cpp);
  // keypad mode only puts the cursor keys in their application form, as
  // the terminal description expects.
  keypad(stdscr, TRUE);
  // A screen update is sent whole even while keys wait to be read.
  typeahead(-1);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  t->mono_ = mono || !has_colors();
  if (!t->mono_) t->init_colours();
  // The first paint waits for the program's first present(): painting the
  // still empty grid now would send the whole screen twice.
  t->resize_pending_ = true;
  return t;
}

TerminalPresenter::~TerminalPresenter() { restore(); }

void TerminalPresenter::init_colours() {
  start_color();
  use_default_colors();  // pair 0: where the terminal cannot have it, clears write blanks
  colours16_ = COLORS >= 16 && COLOR_PAIRS >= 129;
  if (colours16_) {
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 16; ++fg)
        init_pair(pair16(fg, bg), static_cast<short>(kCursesColour[fg & 7] + (fg & 8)),
                  kCursesColour[bg]);
  } else {
    all_pairs8_ = COLOR_PAIRS > 64;
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 8; ++fg)
        if (short p = pair8(fg, bg, all_pairs8_); p != 0 && p < COLOR_PAIRS)
          init_pair(p, kCursesColour[fg], kCursesColour[bg]);
  }
}

void TerminalPresenter::draw_cell(int row, int col, Cell cell) {
  if (row < top_row_) return;
  row -= top_row_;
  int fg = cell.attr & 0x0F;
  int bg = (cell.attr >> 4) & 0x07;
  attr_t attrs = A_NORMAL;
  short pair = 0;
  uint8_t ch = cell.ch;
  if (mono_) {
    // A monochrome display: a light background is reverse video, a bright
    // foreground is bold, equal halves show nothing.
    bool reverse = bg != 0;
    if (reverse) attrs |= A_REVERSE;
    if ((fg & 7) == bg)
      ch = ' ';
    else if ((fg & 8) && !reverse)
      attrs |= A_BOLD;
  } else if (colours16_) {
    pair = pair16(fg, bg);
  } else {
    // Black on black has no pair of its own with only 64: its glyph cannot
    // be seen, so it is a blank in grey on black, and bright black (bold
    // black elsewhere) keeps its glyph in grey.
    if (!all_pairs8_ && (fg & 7) == 0 && bg == 0) {
      if (fg == 0) ch = ' ';
      fg = 7;
    }
    pair = pair8(fg & 7, bg, all_pairs8_);
    if (fg & 8) attrs |= A_BOLD;
  }
  if (utf8_) {
    wchar_t text[2] = {static_cast<wchar_t>(cp437_to_unicode(ch)), L'\0'};
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    mvadd_wch(row, col, &cc);  // the bottom-right cell reports ERR but is drawn
  } else {
    mvaddch(row, col,
            static_cast<chtype>(static_cast<unsigned char>(cp437_to_ascii(ch))) | attrs |
                COLOR_PAIR(pair));
  }
}

std::vector<std::string> wrap_words(std::string_view text, int width) {
  std::vector<std::string> lines;
  if (width <= 0) return lines;
  const size_t w = static_cast<size_t>(width);
  std::string line;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(i, end - i);
    i = end;
    if (word.empty()) break;
    if (!line.empty() && line.size() + 1 + word.size() > w) {
      lines.push_back(std::move(line));
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    // A word longer than the width is cut into pieces that fill the lines.
    while (line.size() > w) {
      lines.push_back(line.substr(0, w));
      line.erase(0, w);
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

void TerminalPresenter::show_too_small(TerminalSize size) {
  erase();
  char text[160];
  std::snprintf(text, sizeof text,
                "zurar needs a terminal of at least %d x %d; this one is %d x %d. Please make it "
                "larger.",
                kMinTerminalCols, kMinTerminalRows, size.cols, size.rows);
  const std::vector<std::string> lines = wrap_words(text, size.cols);
  for (size_t r = 0; r < lines.size() && static_cast<int>(r) < size.rows; ++r)
    mvaddnstr(static_cast<int>(r), 0, lines[r].c_str(), size.cols);
  curs_set(0);
  shown_cursor_ = 0;
  refresh();
}

void TerminalPresenter::apply_size() {
  TerminalSize size = terminal_size(STDOUT_FILENO);
  if (size.rows > 0 && size.cols > 0) resize_term(size.rows, size.cols);
  bool was_small = too_small_;
  too_small_ = !size.fits();
  top_row_ = size.rows < kRows ? kRows - kMinTerminalRows : 0;
  have_shown_ = false;
  clearok(curscr, TRUE);
  if (too_small_) {
    show_too_small(size);
  } else {
    // Keys typed at the message were meant for nothing on the screen now.
    if (was_small) {
      flushinp();
      ++input_flushes_;
    }
    erase();
    redraw_all();
    if (was_small) usable_cv_.notify_all();
  }
}

void TerminalPresenter::redraw_all() {
  shown_generation_ = video_generation();
  ScreenState s = video_snapshot();
  bool changed = !have_shown_;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c)
      if (!have_shown_ || s.cells[r][c] != shown_.cells[r][c]) {
        draw_cell(r, c, s.cells[r][c]);
        changed = true;
      }
  int want_cursor = 0;
  if (s.cursor_visible() && s.cursor_row >= top_row_ && s.cursor_row < kRows &&
      s.cursor_col < kCols)
    want_cursor = s.cursor_start <= 2 ? 2 : 1;  // a tall PC cursor is a block
  if (want_cursor != shown_cursor_) {
    curs_set(want_cursor);
    shown_cursor_ = want_cursor;
    changed = true;
  }
  if (want_cursor &&
      (!have_shown_ || s.cursor_row != shown_.cursor_row || s.cursor_col != shown_.cursor_col))
    changed = true;
  if (want_cursor) move(s.cursor_row - top_row_, s.cursor_col);
  shown_ = s;
  have_shown_ = true;
  // A rewrite with the same contents (the clock's every pass) sends nothing.
  if (changed) refresh();
}

void TerminalPresenter::present() {
  std::lock_guard l(lock_);
  if (closed_ || back_in_foreground() || suspended_) return;
  if (resize_pending_.exchange(false)) {
    apply_size();
    return;
  }
  if (too_small_) return;
  if (have_shown_ && video_generation() == shown_generation_) return;
  redraw_all();
}

void TerminalPresenter::resized() {
  resize_pending_ = true;
  present();
}

void TerminalPresenter::suspend() {
  {
    std::lock_guard l(lock_);
    if (closed_) return;
    if (!suspended_) {
      suspended_ = true;
      leave_screen();
    }
  }
  // The whole process stops, now or an instant later; either way nothing is
  // drawn until the continue signal reaches resume().
  kill(getpid(), SIGSTOP);
}

void TerminalPresenter::resume() {
  {
    std::lock_guard l(lock_);
    if (closed_) return;
    // A stop from elsewhere (SIGSTOP) left curses up, but the shell has put
    // its own modes back: give the terminal back first, so that the refresh
    // below sets them all again.
    if (!suspended_) {
      suspended_ = true;
      endwin();
      std::fflush(stdout);
    }
    // Continued in the background (bg), the terminal stays the shell's:
    // nothing is drawn or read until fg brings the job to the foreground,
    // which the next present() or key wait notices (the shell sends no
    // signal for a job that runs).
    background_ = !foreground();
    if (!background_) take_back();
  }
}

bool TerminalPresenter::foreground() const { return tcgetpgrp(STDOUT_FILENO) == getpgrp(); }

bool TerminalPresenter::back_in_foreground() {
  if (!background_ || !foreground()) return false;
  background_ = false;
  take_back();
  return true;
}

void TerminalPresenter::take_back() {
  suspended_ = false;
  resize_pending_ = false;
  apply_size();  // takes the terminal again and redraws everything
  usable_cv_.notify_all();
}

void TerminalPresenter::restore() {
  std::lock_guard l(lock_);
  if (closed_) return;
  closed_ = true;
  if (!suspended_) {
    if (shown_cursor_ != 1) curs_set(1);
    leave_screen();
  }
  // Keys typed during the run (at the REBOOT notice, say) belong to it,
  // not to the shell that reads the terminal next; in the background the
  // keys waiting are the shell's own.
  if (foreground()) tcflush(STDIN_FILENO, TCIFLUSH);
  usable_cv_.notify_all();
}

bool TerminalPresenter::wait_usable(std::chrono::milliseconds max_wait) {
  std::unique_lock l(lock_);
  if (closed_) return false;
  if (usable()) return true;
  auto deadline = std::chrono::steady_clock::now() + max_wait;
  while (!usable() && !closed_) {
    if (back_in_foreground()) break;
    // In the background, look again now and then: no signal says "fg".
    auto until = background_
                     ? std::min(deadline, std::chrono::steady_clock::now() + kForegroundPoll)
                     : deadline;
    if (usable_cv_.wait_until(l, until) == std::cv_status::timeout &&
        std::chrono::steady_clock::now() >= deadline)
      break;
  }
  return usable();
}

}  // namespace plat
