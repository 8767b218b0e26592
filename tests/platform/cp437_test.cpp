#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct GlyphCase {
  uint8_t byte;
  char32_t unicode;
  char ascii;
};

TEST(Cp437, GlyphsOfTheScreen) {
  const GlyphCase cases[] = {
      {0x00, U' ', ' '}, {0x01, U'☺', '@'}, {0x03, U'♥', '*'}, {0x11, U'◄', '<'},
      {0x18, U'↑', '^'}, {0x19, U'↓', 'v'}, {0x1F, U'▼', 'v'}, {0x20, U' ', ' '},
      {'A', U'A', 'A'},  {0x7E, U'~', '~'}, {0x7F, U'⌂', '^'}, {0x80, U'Ç', 'C'},
      {0xB0, U'░', '#'}, {0xB1, U'▒', '#'}, {0xB3, U'│', '|'}, {0xBA, U'║', '|'},
      {0xBB, U'╗', '+'}, {0xBC, U'╝', '+'}, {0xC4, U'─', '-'}, {0xC8, U'╚', '+'},
      {0xC9, U'╔', '+'}, {0xCD, U'═', '='}, {0xCE, U'╬', '+'}, {0xD9, U'┘', '+'},
      {0xDB, U'█', '#'}, {0xE1, U'ß', 'B'}, {0xFE, U'■', '#'}, {0xFF, U'\u00A0', ' '},
  };
  for (const GlyphCase& c : cases) {
    EXPECT_EQ(plat::cp437_to_unicode(c.byte), c.unicode) << std::hex << int{c.byte};
    EXPECT_EQ(plat::cp437_to_ascii(c.byte), c.ascii) << std::hex << int{c.byte};
  }
}

TEST(Cp437, EveryByteHasItsOwnGlyphAndAPrintableStandIn) {
  std::set<char32_t> seen;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int b = 0; b < 256; ++b) {
    seen.insert(plat::cp437_to_unicode(static_cast<uint8_t>(b)));
    char a = plat::cp437_to_ascii(static_cast<uint8_t>(b));
    EXPECT_TRUE(a >= 0x20 && a < 0x7F) << "byte " << b;
  }
  // 0x00 and 0x20 both show as a blank; every other byte is distinct.
  EXPECT_EQ(seen.size(), 255u);
}

TEST(Cp437, Utf8OfTheKeyHelpSymbols) {
  const uint8_t enter[] = {0x11, 0xC4, 0xC4, 0xD9, ' ', 0x18, 0x19};
  EXPECT_EQ(plat::cp437_to_utf8(enter), "◄──┘ ↑↓");
  std::string s;
  plat::append_utf8(s, U'é');
  // A character above U+FFFF takes four bytes, F0 9F 98 80 here, and is added after the two bytes
  // of the first.
  plat::append_utf8(s, U'\U0001F600');
  EXPECT_EQ(s, "é\xF0\x9F\x98\x80");
}

}  // namespace
