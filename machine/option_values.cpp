/*
 * Turns pieces of option text into values: sizes, list parts, image paths, and hex text for
 * messages. The functions share no state and do not call each other, so each can be used alone.
 */
#include "machine/option_values.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "machine/scsi_target.h"
#include "platform/number_text.h"

namespace machine {

// The text is cut at its first non-digit: "100KiB" gives 100 and, in capitals, "KIB", so shift 10
// and 102400 bytes, which is 200 blocks.
std::optional<uint64_t> parse_size(std::string_view text) {
  size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  auto number = plat::parse_number(text.substr(0, digits));
  if (!number) return std::nullopt;
  std::string suffix;
  for (char c : text.substr(digits))
    suffix += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const std::pair<const char*, int> kUnits[] = {
      {"", 0},     {"B", 0},  {"K", 10},  {"KB", 10},  {"KIB", 10}, {"M", 20},  {"MB", 20},
      {"MIB", 20}, {"G", 30}, {"GB", 30}, {"GIB", 30}, {"T", 40},   {"TB", 40}, {"TIB", 40}};
  int shift = -1;
  for (const auto& [name, s] : kUnits) {
    if (suffix == name) shift = s;
  }
  if (shift < 0) return std::nullopt;
  constexpr uint64_t kLimit = uint64_t{1} << 41;  // 2^32 blocks
  // Tested before shifting, so the shift cannot overflow: for "T" the limit is 2^41 >> 40 = 2, so
  // "2T" passes and "3T" does not.
  if (*number > (kLimit >> shift)) return std::nullopt;
  uint64_t bytes = *number << shift;
  if (bytes < kBlockSize || bytes % kBlockSize != 0) return std::nullopt;
  return bytes;
}

// Empty parts are kept: "a,,b" gives three, and an empty text gives one. The parts point into the
// caller's text, which must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    parts.push_back(
        s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

bool printable_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

std::string relative_to(const std::string& dir, std::string_view path) {
  if (path.empty() || path.front() == '/' || dir.empty()) return std::string(path);
  return dir + std::string(path);
}

std::string hex(unsigned v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

}  // namespace machine
