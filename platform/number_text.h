// Whole numbers as a person types them in options and files: digits only,
// with no sign, space or prefix, so that "1:0" or "slot=1" never reads more
// or less than what is written. The machine options and the layout files
// read their numbers here.
#pragma once
#include <charconv>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>

namespace plat {

// `text` as a number in `base` (10 or 16; either case of hexadecimal
// digits). Nothing when it is empty, holds anything but digits, or is
// larger than T holds.
template <std::unsigned_integral T = uint64_t>
std::optional<T> parse_number(std::string_view text, int base = 10) {
  if (text.empty()) return std::nullopt;
  T value = 0;
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, value, base);
  if (ec != std::errc() || at != end) return std::nullopt;
  return value;
}

// "0x1F" or "0X1F" in hexadecimal, anything else in decimal.
template <std::unsigned_integral T = uint64_t>
std::optional<T> parse_number_or_hex(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    return parse_number<T>(text.substr(2), 16);
  return parse_number<T>(text);
}

}  // namespace plat
