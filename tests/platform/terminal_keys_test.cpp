#include "platform/terminal_keys.h"

#include <gtest/gtest.h>

#include "support/documented_limits.h"

namespace {

using Codes = std::vector<uint8_t>;
using Clock = plat::KeyDecoder::Clock;
using std::chrono::milliseconds;
namespace documented = ztest::documented;

TEST(TerminalKeys, TypedCharactersBecomePcCodes) {
  struct Case {
    char32_t value;
    std::optional<Codes> codes;
  };
  const Case cases[] = {
      {'\r', Codes{13}},
      {'\n', Codes{13}},
      {0x7F, Codes{8}},
      {8, Codes{8}},
      {'y', Codes{'y'}},
      {'0', Codes{'0'}},
      {U'é', Codes{0x82}},
      {U'▒', Codes{0xB1}},
      {U'€', std::nullopt},
      {0, std::nullopt},
      {9, Codes{9}},
      // Ctrl+N and Ctrl+D stand in for Ins and Del; their neighbours stay
      // what they are.
      {0x0E, Codes{0, 0x52}},
      {0x04, Codes{0, 0x53}},
      {0x0F, Codes{0x0F}},
      {0x05, Codes{0x05}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plat::pc_codes_of_char(c.value), c.codes) << static_cast<uint32_t>(c.value);
}

// A decoder fed bytes at chosen moments, with the clock in the test's hand.
struct Feeder {
  explicit Feeder(milliseconds wait = documented::kEscapeWait, bool utf8 = true)
      : decoder(utf8), wait(wait) {}
  plat::KeyDecoder decoder;
  milliseconds wait;
  Clock::time_point now{};
  Codes out;

  // The bytes arrive together at the current moment and are decoded.
  Feeder& bytes(std::string_view s) {
    for (char c : s) decoder.feed(static_cast<uint8_t>(c), now);
    return decode();
  }
  Feeder& after(milliseconds gap) {
    now += gap;
    return decode();
  }
  Feeder& decode() {
    std::deque<uint8_t> got;
    decided = decoder.decode(now, wait, got);
    out.insert(out.end(), got.begin(), got.end());
    return *this;
  }
  std::optional<Clock::time_point> decided;
};

// Every form of every key, as a terminal sends it in one piece. The table
// is written out here again, by hand, so that an entry lost or given the
// wrong key in the program's table shows.
TEST(TerminalKeys, EveryFormOfEveryKey) {
  const uint8_t Up = 0x48, Down = 0x50, Right = 0x4D, Left = 0x4B, Home = 0x47, End = 0x4F,
                Ins = 0x52, Del = 0x53, PgUp = 0x49, PgDn = 0x51;
  struct Case {
    const char* form;
    std::string_view bytes;
    Codes codes;
  };
  const Case cases[] = {
      {"CSI", "\x1b[A", {0, Up}},
      {"CSI", "\x1b[B", {0, Down}},
      {"CSI", "\x1b[C", {0, Right}},
      {"CSI", "\x1b[D", {0, Left}},
      {"CSI", "\x1b[H", {0, Home}},
      {"CSI", "\x1b[F", {0, End}},
      {"SS3", "\x1bOA", {0, Up}},
      {"SS3", "\x1bOB", {0, Down}},
      {"SS3", "\x1bOC", {0, Right}},
      {"SS3", "\x1bOD", {0, Left}},
      {"SS3", "\x1bOH", {0, Home}},
      {"SS3", "\x1bOF", {0, End}},
      {"SS3", "\x1bOP", {0, 0x3B}},
      {"SS3", "\x1bOQ", {0, 0x3C}},
      {"SS3", "\x1bOR", {0, 0x3D}},
      {"SS3", "\x1bOS", {0, 0x3E}},
      {"SS3 keypad", "\x1bOM", {13}},
      {"SS3 keypad", "\x1bOw", {0, Home}},
      {"SS3 keypad", "\x1bOx", {0, Up}},
      {"SS3 keypad", "\x1bOy", {0, PgUp}},
      {"SS3 keypad", "\x1bOt", {0, Left}},
      {"SS3 keypad", "\x1bOv", {0, Right}},
      {"SS3 keypad", "\x1bOq", {0, End}},
      {"SS3 keypad", "\x1bOr", {0, Down}},
      {"SS3 keypad", "\x1bOs", {0, PgDn}},
      {"SS3 keypad", "\x1bOp", {0, Ins}},
      {"SS3 keypad", "\x1bOn", {0, Del}},
      {"VT220", "\x1b[1~", {0, Home}},
      {"VT220", "\x1b[2~", {0, Ins}},
      {"VT220", "\x1b[3~", {0, Del}},
      {"VT220", "\x1b[4~", {0, End}},
      {"VT220", "\x1b[5~", {0, PgUp}},
      {"VT220", "\x1b[6~", {0, PgDn}},
      {"VT220", "\x1b[11~", {0, 0x3B}},
      {"VT220", "\x1b[12~", {0, 0x3C}},
      {"VT220", "\x1b[13~", {0, 0x3D}},
      {"VT220", "\x1b[14~", {0, 0x3E}},
      {"VT220", "\x1b[15~", {0, 0x3F}},
      {"VT220", "\x1b[17~", {0, 0x40}},
      {"VT220", "\x1b[18~", {0, 0x41}},
      {"VT220", "\x1b[19~", {0, 0x42}},
      {"VT220", "\x1b[20~", {0, 0x43}},
      {"VT220", "\x1b[21~", {0, 0x44}},
      {"rxvt", "\x1b[7~", {0, Home}},
      {"rxvt", "\x1b[8~", {0, End}},
      {"Linux console", "\x1b[[A", {0, 0x3B}},
      {"Linux console", "\x1b[[B", {0, 0x3C}},
      {"Linux console", "\x1b[[C", {0, 0x3D}},
      {"Linux console", "\x1b[[D", {0, 0x3E}},
      {"Linux console", "\x1b[[E", {0, 0x3F}},
  };
  for (const Case& c : cases) {
    Feeder f;
    f.bytes(c.bytes);
    EXPECT_EQ(f.out, c.codes) << c.form << " " << c.bytes.substr(1);
    EXPECT_FALSE(f.decided) << c.bytes.substr(1) << " left bytes held";
  }
  // And nothing in the program's table that this list does not hold.
  for (const plat::KeySequence& k : plat::key_sequences()) {
    bool listed = false;
    for (const Case& c : cases) listed = listed || c.bytes == k.bytes;
    EXPECT_TRUE(listed) << k.bytes.substr(1);
  }
}

// Keys that mean nothing to the program give no code at all: never an Esc,
// never letters. The key after them arrives whole.
TEST(TerminalKeys, UnknownSequencesAndAltKeysAreDroppedWhole) {
  const std::pair<const char*, std::string_view> cases[] = {
      {"unknown VT220 key", "\x1b[99~"},
      {"Ctrl+Up", "\x1b[1;5A"},
      {"F11", "\x1b[23~"},
      {"Shift+Tab", "\x1b[Z"},
      {"SS3 with a modifier", "\x1bO2P"},
      {"Alt+x", "\x1bx"},
      {"Alt+Enter", "\x1b\r"},
      {"Alt+é", "\x1b\xc3\xa9"},
      {"Alt+Up (rxvt)", "\x1b\x1b[A"},
      {"a mouse report", "\x1b[<0;12;5M"},
      {"a long run of parameters", "\x1b[1111111111111111111111111111111111~"},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    Feeder f;
    f.bytes(bytes).bytes("y").after(milliseconds(1000));
    // What is left of an over-long run is dropped in pieces; the y stays.
    EXPECT_EQ(f.out, Codes{'y'});
  }
}

TEST(TerminalKeys, LoneEscActsOnlyAfterTheWait) {
  for (milliseconds wait : {documented::kEscapeWait, documented::kSureEscapeWait}) {
    SCOPED_TRACE(wait.count());
    Feeder f(wait);
    f.bytes("\x1b");
    EXPECT_TRUE(f.out.empty());
    ASSERT_TRUE(f.decided);
    EXPECT_EQ(*f.decided - f.now, wait);
    f.after(wait - milliseconds(1));
    EXPECT_TRUE(f.out.empty());
    f.after(milliseconds(1));
    EXPECT_EQ(f.out, Codes{27});
    EXPECT_FALSE(f.decided);
  }
}

// A slow link cuts a sequence in two. Joined while the gap is within the
// wait; beyond it the Esc acts and the rest is dropped, not typed.
TEST(TerminalKeys, ASequenceCutInTwo) {
  struct Case {
    milliseconds wait;
    std::string_view first;
    milliseconds gap;
    std::string_view rest;
    Codes codes;
  };
  const Case cases[] = {
      {documented::kEscapeWait, "\x1b", milliseconds(50), "[B", {0, 0x50}},
      {documented::kEscapeWait, "\x1b[", milliseconds(50), "B", {0, 0x50}},
      {documented::kEscapeWait, "\x1b[2", milliseconds(50), "~", {0, 0x52}},
      {documented::kEscapeWait, "\x1b", milliseconds(80), "[B", {27}},
      {documented::kEscapeWait, "\x1b", milliseconds(150), "OB", {27}},
      {documented::kEscapeWait, "\x1b", milliseconds(300), "[21~", {27}},
      {documented::kSureEscapeWait, "\x1b", milliseconds(80), "[B", {0, 0x50}},
      {documented::kSureEscapeWait, "\x1b", milliseconds(150), "OA", {0, 0x48}},
      {documented::kSureEscapeWait, "\x1b", milliseconds(300), "[B", {0, 0x50}},
      {documented::kSureEscapeWait, "\x1b[", milliseconds(300), "B", {0, 0x50}},
      // Cut after the introducer and never finished in time: nothing.
      {documented::kEscapeWait, "\x1b[", milliseconds(80), "B", {}},
      {documented::kSureEscapeWait, "\x1b[1", milliseconds(400), "~", {}},
      {documented::kEscapeWait, "\x1bO", milliseconds(200), "B", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first.substr(1)) + " | " + std::string(c.rest) + " after " +
                 std::to_string(c.gap.count()) + " ms, wait " + std::to_string(c.wait.count()));
    Feeder f(c.wait);
    f.bytes(c.first).after(c.gap).bytes(c.rest).after(milliseconds(1000));
    EXPECT_EQ(f.out, c.codes);
  }
}

// After an Esc the user may still type '[' or 'O' as themselves: only a
// '[' or 'O' that a sequence's bytes follow at once is a cut sequence's
// rest, and only shortly after the Esc.
TEST(TerminalKeys, TypedBracketAfterEscIsKept) {
  Feeder f;
  f.bytes("\x1b").after(milliseconds(100)).bytes("[").after(milliseconds(100)).bytes("B");
  f.after(milliseconds(100));
  EXPECT_EQ(f.out, (Codes{27, '[', 'B'}));

  Feeder late;
  late.bytes("\x1b").after(documented::kLateTail + milliseconds(100)).bytes("OB");
  EXPECT_EQ(late.out, (Codes{27, 'O', 'B'}));
}

// Esc pressed again before the wait is over is Esc each time; an ESC
// before a sequence is Alt with that key, ignored.
TEST(TerminalKeys, EscAgainAndAgain) {
  Feeder f;
  f.bytes("\x1b").after(milliseconds(30)).bytes("\x1b").after(milliseconds(30)).bytes("\x1b");
  EXPECT_TRUE(f.out.empty());
  f.after(documented::kEscapeWait);
  EXPECT_EQ(f.out, (Codes{27, 27, 27}));
  Feeder alt;
  alt.bytes("\x1b\x1b[A").after(milliseconds(1000)).bytes("y");
  EXPECT_EQ(alt.out, Codes{'y'});
}

TEST(TerminalKeys, SeveralKeysInOneRead) {
  Feeder f;
  f.bytes("\x1b[B\x1b[Bx\x1bOA\r\x7f");
  EXPECT_EQ(f.out, (Codes{0, 0x50, 0, 0x50, 'x', 0, 0x48, 13, 8}));
  EXPECT_FALSE(f.decided);
  // A byte that cannot belong to a sequence ends it and counts on its own.
  Feeder broken;
  broken.bytes("\x1b[1\ry");
  EXPECT_EQ(broken.out, (Codes{13, 'y'}));
}

TEST(TerminalKeys, Utf8CharactersWholeOrNotAtAll) {
  Feeder f;
  f.bytes("\xc3").after(milliseconds(10)).bytes("\xa9");  // é in two reads
  EXPECT_EQ(f.out, Codes{0x82});
  const std::string_view bad[] = {
      "\xa9",          // a continuation byte alone
      "\xc0\xaf",      // an overlong '/'
      "\xed\xa0\x80",  // a surrogate
      "\xe2\x82",      // cut off
  };
  for (std::string_view b : bad) {
    Feeder g;
    g.bytes(b).after(milliseconds(1000)).bytes("y");
    EXPECT_EQ(g.out, Codes{'y'}) << testing::PrintToString(std::string(b));
  }
  // Outside a UTF-8 locale (here C) a byte is a character of its own.
  Feeder c(documented::kEscapeWait, false);
  c.bytes("q\xc3");
  EXPECT_EQ(c.out, Codes{'q'});
}

TEST(TerminalKeys, ClearForgetsHeldBytes) {
  Feeder f;
  f.bytes("\x1b[");
  f.decoder.clear();
  f.after(milliseconds(100));
  f.bytes("B");
  EXPECT_EQ(f.out, Codes{'B'});
}

TEST(TerminalKeys, EscDelayFromTheEnvironment) {
  struct Case {
    const char* value;
    long short_ms, sure_ms;
  };
  const long s = documented::kEscapeWait.count(), l = documented::kSureEscapeWait.count();
  const Case cases[] = {
      {nullptr, s, l},   {"", s, l},    {"5", 5, 5},  {"0", 0, 0},
      {"500", 500, 500}, {"abc", s, l}, {"-3", s, l}, {"12ms", s, l},
  };
  for (const Case& c : cases) {
    auto w = plat::escape_waits_from(c.value);
    EXPECT_EQ(w.short_wait.count(), c.short_ms) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(w.sure_wait.count(), c.sure_ms) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
