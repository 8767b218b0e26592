/*
 * Turns curses keys into a queue of PC code bytes. key_waiting fills the queue and otherwise
 * sleeps until a fixed deadline; read_key waits on it and takes the front byte. Curses input is
 * read inside with_input, under the presenter's lock, while the sleeps happen outside it, so other
 * threads can still draw.
 */
#include "platform/terminal_keys.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <poll.h>
#include <unistd.h>

#include <thread>

#include "platform/cp437.h"

namespace plat {
namespace {

struct KeyMap {
  int key;
  uint8_t scancode;
};

constexpr KeyMap kExtended[] = {
    {KEY_HOME, scan::Home},   {KEY_A1, scan::Home},    {KEY_UP, scan::Up},
    {KEY_PPAGE, scan::PgUp},  {KEY_A3, scan::PgUp},    {KEY_LEFT, scan::Left},
    {KEY_RIGHT, scan::Right}, {KEY_END, scan::End},    {KEY_C1, scan::End},
    {KEY_DOWN, scan::Down},   {KEY_NPAGE, scan::PgDn}, {KEY_C3, scan::PgDn},
    {KEY_IC, scan::Ins},      {KEY_DC, scan::Del},
};

}  // namespace

std::optional<std::vector<uint8_t>> pc_codes_of_curses_key(int value, bool is_key_code) {
  if (is_key_code) {
    // Relies on consecutive scan codes: F3 gives 0 and then F1's scan code plus 2.
    if (value >= KEY_F(1) && value <= KEY_F(10))
      return std::vector<uint8_t>{0, static_cast<uint8_t>(scan::F1 + (value - KEY_F(1)))};
    for (const KeyMap& k : kExtended)
      if (k.key == value) return std::vector<uint8_t>{0, k.scancode};
    if (value == KEY_ENTER) return std::vector<uint8_t>{13};
    if (value == KEY_BACKSPACE) return std::vector<uint8_t>{8};
    return std::nullopt;
  }
  if (value == '\n' || value == '\r') return std::vector<uint8_t>{13};
  if (value == 0x7F || value == 8) return std::vector<uint8_t>{8};
  if (value == 0) return std::nullopt;  // Ctrl+Space: the PC has no such code
  // Ctrl+N (14) and Ctrl+D (4) must be caught before the code page lookup to arrive as 0 and a
  // scan code.
  if (value == kInsStandIn) return std::vector<uint8_t>{0, scan::Ins};
  if (value == kDelStandIn) return std::vector<uint8_t>{0, scan::Del};
  int b = unicode_to_cp437(static_cast<char32_t>(value));
  if (b < 0) return std::nullopt;
  return std::vector<uint8_t>{static_cast<uint8_t>(b)};
}

bool TerminalKeys::take_from_curses() {
  bool got = false;
  terminal_.with_input([&] {
    for (;;) {
      wint_t wc = 0;
      int r = get_wch(&wc);
      // The presenter sets nodelay, so empty input gives ERR at once instead of blocking with the
      // lock held.
      if (r == ERR) return;
      if (auto codes = pc_codes_of_curses_key(static_cast<int>(wc), r == KEY_CODE_YES)) {
        pending_.insert(pending_.end(), codes->begin(), codes->end());
        got = true;
        return;
      }
      // A key the program has no use for: dropped, try the next one.
    }
  });
  return got;
}

bool TerminalKeys::key_waiting(std::chrono::milliseconds max_wait) {
  using Clock = std::chrono::steady_clock;
  if (!pending_.empty()) return true;
  auto deadline = Clock::now() + max_wait;
  for (;;) {
    // Comes before poll(), which cannot see keys that curses has already read into its own buffer.
    if (take_from_curses()) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    if (!terminal_.wait_usable(left)) {
      // Too small all along, or the terminal is given back: no key now.
      std::this_thread::sleep_until(deadline);
      return false;
    }
    left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return take_from_curses();
    pollfd p{STDIN_FILENO, POLLIN, 0};
    // Input, or a poll cut short by a signal, goes round the loop again; the fixed deadline still
    // bounds the total wait.
    int n = poll(&p, 1, static_cast<int>(left.count()));
    if (n == 0) return take_from_curses();
    if (n > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      // The terminal is gone: nobody can type any more. Sleep out the wait.
      if (take_from_curses()) return true;
      // After a hang-up poll() returns at once, so without this sleep a caller's polling loop
      // would keep the processor busy.
      std::this_thread::sleep_until(deadline);
      return false;
    }
  }
}

int TerminalKeys::read_key() {
  while (!key_waiting(std::chrono::milliseconds(1000))) {
  }
  // An extended key takes two calls: the first returns 0, the second the scan code still queued.
  int code = pending_.front();
  pending_.pop_front();
  return code;
}

}  // namespace plat
