// The canonical hex dump of `hexdump -C`: 16 bytes a line with their offset,
// the bytes in two groups of eight and their printable characters; a run of
// lines equal to the one before shows as a single "*". Golden volume dumps
// are kept in this form, so a difference reads as a few lines of a diff.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

namespace ztest {

inline std::string HexDump(std::span<const uint8_t> bytes) {
  std::string out;
  char line[96];
  bool squeezing = false;
  for (size_t at = 0; at < bytes.size(); at += 16) {
    const size_t n = std::min<size_t>(16, bytes.size() - at);
    if (at >= 16 && n == 16 && std::memcmp(&bytes[at], &bytes[at - 16], 16) == 0) {
      if (!squeezing) out += "*\n";
      squeezing = true;
      continue;
    }
    squeezing = false;
    int len = std::snprintf(line, sizeof line, "%08zx ", at);
    for (size_t i = 0; i < 16; ++i) {
      if (i == 8) line[len++] = ' ';
      if (i < n)
        len += std::snprintf(line + len, sizeof line - len, " %02x", bytes[at + i]);
      else
        len += std::snprintf(line + len, sizeof line - len, "   ");
    }
    len += std::snprintf(line + len, sizeof line - len, "  |");
    for (size_t i = 0; i < n; ++i) {
      const uint8_t c = bytes[at + i];
      line[len++] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
    }
    line[len++] = '|';
    line[len++] = '\n';
    out.append(line, len);
  }
  char end[16];
  std::snprintf(end, sizeof end, "%08zx\n", bytes.size());
  out += end;
  return out;
}

}  // namespace ztest
