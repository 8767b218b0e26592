#include "platform/terminal_key_decoder.h"

#include <algorithm>
#include <cwchar>

#include "platform/cp437.h"
#include "platform/keyboard.h"

namespace plat {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kEnter = 13;

// No key of any terminal sends more parameter bytes than this; a longer run
// is noise, dropped in pieces of this size (each the rest of the one
// before).
constexpr size_t kLongestParameters = 16;

constexpr KeySequence ext(std::string_view bytes, uint8_t scan) { return {bytes, 0, scan}; }

// The forms of each key: CSI (ESC [) and SS3 (ESC O) cursor keys, VT220
// editing and function keys (ESC [ n ~), rxvt's Home and End, the Linux
// console's F1 to F5 (ESC [ [ A to E), and the keypad's keys in
// application mode.
constexpr KeySequence kSequences[] = {
    ext("\x1b[A", scan::Up),
    ext("\x1bOA", scan::Up),
    ext("\x1b[B", scan::Down),
    ext("\x1bOB", scan::Down),
    ext("\x1b[C", scan::Right),
    ext("\x1bOC", scan::Right),
    ext("\x1b[D", scan::Left),
    ext("\x1bOD", scan::Left),
    ext("\x1b[H", scan::Home),
    ext("\x1bOH", scan::Home),
    ext("\x1b[1~", scan::Home),
    ext("\x1b[7~", scan::Home),
    ext("\x1b[F", scan::End),
    ext("\x1bOF", scan::End),
    ext("\x1b[4~", scan::End),
    ext("\x1b[8~", scan::End),
    ext("\x1b[2~", scan::Ins),
    ext("\x1b[3~", scan::Del),
    ext("\x1b[5~", scan::PgUp),
    ext("\x1b[6~", scan::PgDn),
    ext("\x1bOP", scan::F1),
    ext("\x1b[11~", scan::F1),
    ext("\x1b[[A", scan::F1),
    ext("\x1bOQ", scan::F2),
    ext("\x1b[12~", scan::F2),
    ext("\x1b[[B", scan::F2),
    ext("\x1bOR", scan::F3),
    ext("\x1b[13~", scan::F3),
    ext("\x1b[[C", scan::F3),
    ext("\x1bOS", scan::F4),
    ext("\x1b[14~", scan::F4),
    ext("\x1b[[D", scan::F4),
    ext("\x1b[15~", scan::F5),
    ext("\x1b[[E", scan::F5),
    ext("\x1b[17~", scan::F6),
    ext("\x1b[18~", scan::F7),
    ext("\x1b[19~", scan::F8),
    ext("\x1b[20~", scan::F9),
    ext("\x1b[21~", scan::F10),
    {"\x1bOM", kEnter, 0},
    // The keypad in application mode, its keys as a PC keypad's without
    // Num Lock: 7 Home, 8 Up, 9 PgUp, 4 Left, 6 Right, 1 End, 2 Down,
    // 3 PgDn, 0 Ins, . Del.
    ext("\x1bOw", scan::Home),
    ext("\x1bOx", scan::Up),
    ext("\x1bOy", scan::PgUp),
    ext("\x1bOt", scan::Left),
    ext("\x1bOv", scan::Right),
    ext("\x1bOq", scan::End),
    ext("\x1bOr", scan::Down),
    ext("\x1bOs", scan::PgDn),
    ext("\x1bOp", scan::Ins),
    ext("\x1bOn", scan::Del),
};

// Where the bytes held so far end one key, or that more are needed.
struct Scan {
  bool complete;
  size_t length;
  bool overlong = false;  // cut at kLongestParameters: more of it follows
};
constexpr Scan kMore{false, 0};

// The parameters and final byte of a CSI or SS3 sequence from `i` on (after
// its introducer). A byte that cannot be part of one ends the sequence
// before it, so that the byte is read on its own.
Scan scan_parameters(std::span<const uint8_t> b, size_t i, bool csi) {
  if (i >= b.size()) return kMore;
  // The Linux console's function keys: ESC [ [ and one letter.
  if (csi && b[i] == '[') return i + 1 < b.size() ? Scan{true, i + 2} : kMore;
  for (size_t j = i; j < b.size(); ++j) {
    const uint8_t c = b[j];
    if (c >= 0x40 && c <= 0x7E) return {true, j + 1};
    if (c < 0x20 || c > 0x3F) return {true, j};
    if (j - i >= kLongestParameters) return {true, j, true};
  }
  return kMore;
}

// The length of a UTF-8 character by its first byte; 1 for a byte that
// cannot start one (it is dropped).
size_t utf8_length(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// One character from `i` on. A UTF-8 character broken off by a byte that
// does not continue it ends before that byte.
Scan scan_char(std::span<const uint8_t> b, size_t i, bool utf8) {
  const size_t want = utf8 ? utf8_length(b[i]) : 1;
  for (size_t k = 1; k < want; ++k) {
    if (i + k >= b.size()) return kMore;
    if ((b[i + k] & 0xC0) != 0x80) return {true, i + k};
  }
  return {true, i + want};
}

// What follows an ESC at `i - 1`: a CSI or SS3 sequence, Alt with a
// sequence (ESC ESC ...), or Alt with a character.
Scan scan_after_escape(std::span<const uint8_t> b, size_t i, bool utf8) {
  if (i >= b.size()) return kMore;
  if (b[i] == '[') return scan_parameters(b, i + 1, true);
  if (b[i] == 'O') return scan_parameters(b, i + 1, false);
  if (b[i] == kEsc) return scan_after_escape(b, i + 1, utf8);
  return scan_char(b, i, utf8);
}

std::optional<char32_t> char_value(std::span<const uint8_t> b, bool utf8) {
  if (!utf8) {
    wint_t w = std::btowc(b[0]);
    if (w == WEOF) return std::nullopt;
    return static_cast<char32_t>(w);
  }
  const size_t n = utf8_length(b[0]);
  if (b.size() != n || (n == 1 && b[0] >= 0x80)) return std::nullopt;
  if (n == 1) return b[0];
  char32_t cp = b[0] & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (b[k] & 0x3F);
  // Overlong forms and surrogates are not characters.
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kSmallest[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return std::nullopt;
  return cp;
}

}  // namespace

std::span<const KeySequence> key_sequences() { return kSequences; }

std::optional<std::vector<uint8_t>> pc_codes_of_char(char32_t value) {
  if (value == '\n' || value == '\r') return std::vector<uint8_t>{kEnter};
  if (value == 0x7F || value == 8) return std::vector<uint8_t>{8};
  if (value == 0) return std::nullopt;  // Ctrl+Space: the PC has no such code
  if (value == kInsStandIn) return std::vector<uint8_t>{0, scan::Ins};
  if (value == kDelStandIn) return std::vector<uint8_t>{0, scan::Del};
  int b = unicode_to_cp437(value);
  if (b < 0) return std::nullopt;
  return std::vector<uint8_t>{static_cast<uint8_t>(b)};
}

void KeyDecoder::feed(uint8_t byte, Clock::time_point now) {
  if (held_.empty()) first_ = now;
  held_.push_back(byte);
  last_ = now;
}

void KeyDecoder::clear() {
  held_.clear();
  tail_until_.reset();
}

bool KeyDecoder::late_tail_possible() const {
  if (!tail_until_ || first_ > *tail_until_) return false;
  const uint8_t c = held_[0];
  return tail_ == Tail::Introducer ? c == '[' || c == 'O' : c >= 0x20 && c <= 0x7E;
}

std::optional<KeyDecoder::Clock::time_point> KeyDecoder::decode(Clock::time_point now,
                                                                std::chrono::milliseconds wait,
                                                                std::deque<uint8_t>& out) {
  while (!held_.empty()) {
    const std::span<const uint8_t> b(held_);
    const bool tail = late_tail_possible();
    Scan s;
    if (b[0] == kEsc)
      s = scan_after_escape(b, 1, utf8_);
    else if (tail && tail_ == Tail::Introducer)
      s = scan_parameters(b, 1, b[0] == '[');
    else if (tail)
      s = scan_parameters(b, 0, false);
    else
      s = scan_char(b, 0, utf8_);
    if (s.complete) {
      take(s.length, out, tail);
      if (s.overlong) {
        tail_ = Tail::Body;
        tail_until_ = last_ + kLateTailWindow;
      }
      continue;
    }
    if (now - last_ < wait) return last_ + wait;
    timed_out(out);
  }
  return std::nullopt;
}

void KeyDecoder::take(size_t length, std::deque<uint8_t>& out, bool late_tail) {
  const std::span<const uint8_t> key(held_.data(), length);
  if (late_tail) {
    // The rest of a sequence whose Esc was taken alone: dropped.
  } else if (key[0] == kEsc) {
    const std::string_view bytes(reinterpret_cast<const char*>(key.data()), key.size());
    for (const KeySequence& k : kSequences) {
      if (k.bytes != bytes) continue;
      out.push_back(k.code);
      if (k.code == 0) out.push_back(k.scan);
      break;
    }
  } else if (auto value = char_value(key, utf8_)) {
    if (auto codes = pc_codes_of_char(*value)) out.insert(out.end(), codes->begin(), codes->end());
  }
  tail_until_.reset();
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(length));
  first_ = last_;
}

void KeyDecoder::timed_out(std::deque<uint8_t>& out) {
  // Esc alone, or Esc pressed again and again faster than the wait (Alt
  // with Esc sends the same bytes, and is taken for two Escs).
  if (std::all_of(held_.begin(), held_.end(), [](uint8_t b) { return b == kEsc; })) {
    out.insert(out.end(), held_.size(), kEsc);
    held_.clear();
    tail_ = Tail::Introducer;
    tail_until_ = last_ + kLateTailWindow;
    return;
  }
  // A '[' or 'O' (or a digit) alone after a cut sequence was typed as
  // itself.
  if (held_.size() == 1 && late_tail_possible()) {
    take(1, out, false);
    return;
  }
  // A sequence cut off is dropped, and so is its rest should it come now;
  // a cut UTF-8 character is dropped.
  const bool cut_sequence = held_[0] == kEsc;
  held_.clear();
  tail_until_.reset();
  if (cut_sequence) {
    tail_ = Tail::Body;
    tail_until_ = last_ + kLateTailWindow;
  }
}

}  // namespace plat
