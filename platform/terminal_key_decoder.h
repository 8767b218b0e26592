// The bytes a terminal sends for a key, turned into PC codes. One table
// holds every form the common terminals use for the keys the program knows
// (CSI and SS3 cursor keys, the VT220 "ESC [ n ~" keys, rxvt's and the
// Linux console's own forms), whatever the terminal description says, so a
// terminal whose cursor keys are not in application mode, or a description
// that lacks a key, still gives the key. An escape sequence the table does
// not hold is dropped whole, as is Alt with a key (ESC and the key's
// bytes): neither may turn into Esc plus letters.
//
// A lone Esc is told from the start of a sequence by time: ESC followed by
// nothing for the escape wait is the Esc key (and ESC ESC followed by
// nothing is Esc twice, quickly). A sequence whose rest comes
// later than that (a slow link) has had its Esc taken already; its rest, a
// '[' or 'O' followed at once by the sequence's bytes, is dropped too
// rather than read as typed characters. So is the rest of a sequence cut
// after its introducer, which gives no key at all.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace plat {

// One key's bytes and its PC codes: `code` alone, or 0 and `scan` when
// `code` is 0.
struct KeySequence {
  std::string_view bytes;
  uint8_t code;
  uint8_t scan;
};

// Every sequence known, in all its forms.
std::span<const KeySequence> key_sequences();

// The stand-ins for Ins and Del: Ctrl+N ("new") and Ctrl+D (delete, as in
// line editors). Neither is a signal or flow-control key of the terminal.
inline constexpr int kInsStandIn = 'N' & 0x1F;
inline constexpr int kDelStandIn = 'D' & 0x1F;

// The PC codes of one typed character; nothing for characters the program
// has no use for.
std::optional<std::vector<uint8_t>> pc_codes_of_char(char32_t value);

// After a lone Esc was taken, or a cut sequence dropped, how long the late
// rest of a sequence cut by a slow link may still come.
inline constexpr std::chrono::milliseconds kLateTailWindow{500};

class KeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;

  // UTF-8 input (else one byte per character, in the locale's code set).
  explicit KeyDecoder(bool utf8) : utf8_(utf8) {}

  // A byte from the terminal, arrived at `now`.
  void feed(uint8_t byte, Clock::time_point now);
  // Turns what is decided at `now` into PC codes at the end of `out`;
  // `wait` is the longest gap within one key's bytes. Returns when the
  // bytes still held (a lone Esc, a cut sequence) must be decided, if any.
  std::optional<Clock::time_point> decode(Clock::time_point now, std::chrono::milliseconds wait,
                                          std::deque<uint8_t>& out);
  // Forgets every byte held.
  void clear();

 private:
  // The first `length` bytes held make one key; drops them.
  void take(size_t length, std::deque<uint8_t>& out, bool late_tail);
  void timed_out(std::deque<uint8_t>& out);
  bool late_tail_possible() const;

  bool utf8_;
  std::vector<uint8_t> held_;
  Clock::time_point first_{};  // arrival of held_'s first byte
  Clock::time_point last_{};   // arrival of the last byte fed
  // What the late rest of a cut sequence starts with, and until when it
  // may come.
  enum class Tail { Introducer, Body } tail_ = Tail::Introducer;
  std::optional<Clock::time_point> tail_until_;
};

}  // namespace plat
