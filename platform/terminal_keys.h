// The terminal keyboard: the terminal's bytes read from standard input and
// delivered in the PC convention (ordinary keys as their code, Enter 13,
// Backspace 8, Esc 27; F1 to F10, the arrows, Home, End, PgUp, PgDn, Ins and
// Del as 0 and the scan code) by the key decoder. Keyboards without Ins and
// Del (many laptops, Mac keyboards) have Ctrl+N for Ins and Ctrl+D for Del.
// "Key waiting?" sleeps in poll() for at most its time limit, so polling
// loops keep the processor idle. Esc arrives after the escape wait: the
// short one, or the sure one where the program says Esc writes
// (set_escape_wait); ESCDELAY (milliseconds) in the environment sets both.
// While the terminal is too small or given back for a stop no key is
// taken; keys typed at the too-small message are thrown away when the
// screen comes back.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "platform/keyboard.h"
#include "platform/terminal_key_decoder.h"
#include "platform/terminal_presenter.h"

namespace plat {

// How long an Esc waits for the rest of an escape sequence, and the longest
// gap between the bytes of one. Sequences over ssh or a serial line arrive
// in pieces up to some 50 ms apart; a lone Esc still acts well within a
// tenth of a second.
inline constexpr std::chrono::milliseconds kEscDelay{75};
// Where Esc writes a disk, a sequence cut by a slow link must not be taken
// for it: the wait is long enough for pieces 300 ms apart, and a lone Esc
// still acts within 350 ms.
inline constexpr std::chrono::milliseconds kSureEscDelay{320};

// The two waits: ESCDELAY from the environment for both where it is a
// number of milliseconds, else the defaults above.
struct EscapeWaits {
  std::chrono::milliseconds short_wait = kEscDelay;
  std::chrono::milliseconds sure_wait = kSureEscDelay;
};
EscapeWaits escape_waits_from(const char* escdelay);

class TerminalKeys : public KeySource {
 public:
  explicit TerminalKeys(TerminalPresenter& terminal);
  bool key_waiting(std::chrono::milliseconds max_wait) override;
  int read_key() override;

 private:
  using Clock = KeyDecoder::Clock;
  // Reads what the terminal has sent and decodes it; false while the
  // terminal is not usable. `decide` is when held bytes must be decided.
  bool take_input(std::optional<Clock::time_point>& decide);
  std::chrono::milliseconds wait() const;
  TerminalPresenter& terminal_;
  EscapeWaits waits_;
  KeyDecoder decoder_;
  uint64_t flushes_seen_ = 0;
  bool gone_ = false;            // the terminal hung up
  bool hangup_sent_ = false;     // and the process was told so
  std::deque<uint8_t> pending_;  // main flow only
};

}  // namespace plat
