// The terminal keyboard: keys read through curses and delivered in the PC
// convention (ordinary keys as their code, Enter 13, Backspace 8, Esc 27;
// F1 to F10, the arrows, Home, End, PgUp, PgDn, Ins and Del as 0 and the
// scan code). Keyboards without Ins and Del (many laptops, Mac keyboards)
// have Ctrl+N for Ins and Ctrl+D for Del. "Key waiting?" sleeps in poll()
// for at most its time limit, so polling loops keep the processor idle. Esc
// arrives after the escape delay set by the presenter. While the terminal
// is too small or given back for a stop no key is taken; keys typed at the
// too-small message are thrown away when the screen comes back.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "platform/keyboard.h"
#include "platform/terminal_presenter.h"

namespace plat {

// The stand-ins for Ins and Del: Ctrl+N ("new") and Ctrl+D (delete, as in
// line editors). Neither is a signal or flow-control key of the terminal.
inline constexpr int kInsStandIn = 'N' & 0x1F;
inline constexpr int kDelStandIn = 'D' & 0x1F;

// The PC codes of one curses key (a character when `is_key_code` is false,
// else a KEY_ value); nothing for keys the program has no use for.
std::optional<std::vector<uint8_t>> pc_codes_of_curses_key(int value, bool is_key_code);

class TerminalKeys : public KeySource {
 public:
  explicit TerminalKeys(TerminalPresenter& terminal) : terminal_(terminal) {}
  bool key_waiting(std::chrono::milliseconds max_wait) override;
  int read_key() override;

 private:
  bool take_from_curses();  // one curses key into pending_, if any
  TerminalPresenter& terminal_;
  std::deque<uint8_t> pending_;  // main flow only
};

}  // namespace plat
