/*
 * Runs one table of strings through parse_number at 64 and 32 bits and parse_number_or_hex at 8
 * bits, then tries parse_number with an explicit base of 16.
 */
#include "platform/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace {

// What people type where a number is asked for, and what it reads as: only
// digits count, and a number too large for the field is none.
TEST(NumberText, ReadsDigitsOnlyAndWithinTheType) {
  struct Case {
    std::string_view text;
    std::optional<uint64_t> as_u64;
    std::optional<uint32_t> as_u32;
    // Hex is read only after a 0x or 0X prefix; "255" stays decimal 255, since as hex it would be
    // 597 and not fit.
    std::optional<uint8_t> as_hex_u8;  // parse_number_or_hex<uint8_t>
  };
  // Neighbouring rows straddle each type's maximum: 255 fits uint8_t, while 256 must give nullopt
  // rather than wrap to 0. A bare "0x" has no digits, so it is none too.
  const Case cases[] = {
      {"0", 0, 0, 0},
      {"255", 255, 255, 255},
      {"256", 256, 256, std::nullopt},
      {"0xFE", std::nullopt, std::nullopt, 0xFE},
      {"0Xfe", std::nullopt, std::nullopt, 0xFE},
      {"0x", std::nullopt, std::nullopt, std::nullopt},
      {"0x100", std::nullopt, std::nullopt, std::nullopt},
      {"4294967295", 4294967295u, 4294967295u, std::nullopt},
      {"4294967296", 4294967296u, std::nullopt, std::nullopt},
      {"18446744073709551615", UINT64_MAX, std::nullopt, std::nullopt},
      {"18446744073709551616", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
      {"-1", std::nullopt, std::nullopt, std::nullopt},
      {"+1", std::nullopt, std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt, std::nullopt},
      {"12a", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::parse_number(c.text), c.as_u64) << c.text;
    EXPECT_EQ(plat::parse_number<uint32_t>(c.text), c.as_u32) << c.text;
    EXPECT_EQ(plat::parse_number_or_hex<uint8_t>(c.text), c.as_hex_u8) << c.text;
  }
  // Base 16 takes digits of either case but no prefix: the x in "0x7F8" is not a digit, so the
  // whole text is refused.
  EXPECT_EQ(plat::parse_number("7f8", 16), 0x7F8u);
  EXPECT_EQ(plat::parse_number("7F8", 16), 0x7F8u);
  EXPECT_EQ(plat::parse_number("0x7F8", 16), std::nullopt);
}

}  // namespace
