/*
 * Builds the whole dump in memory, glyphs first and attributes after, and hands it to the file in
 * one write, keeping an error text on failure.
 */
#include "platform/snapshot.h"

#include <cerrno>
#include <cstring>

#include "platform/cp437.h"

namespace plat {

std::string format_snapshot(const ScreenState& screen) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // An upper bound, so the string need not grow: a glyph takes at most 3 bytes in UTF-8.
  out.reserve(kRows * (kCols * 3 + 1) + kRows * (kCols * 2 + 1) + 1);
  for (const auto& row : screen.cells) {
    for (const Cell& c : row) append_utf8(out, cp437_to_unicode(c.ch));
    out += '\n';
  }
  for (const auto& row : screen.cells) {
    for (const Cell& c : row) {
      out += kHex[c.attr >> 4];
      out += kHex[c.attr & 0x0F];
    }
    out += '\n';
  }
  out += '\n';
  return out;
}

SnapshotFile::SnapshotFile(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {
  if (!file_) error_ = path + ": " + std::strerror(errno);
}

bool SnapshotFile::write(const ScreenState& screen) {
  if (!file_) return false;
  std::string text = format_snapshot(screen);
  // Buffered output may fail only at the flush, on a full disk for example, so both calls must
  // succeed.
  if (std::fwrite(text.data(), 1, text.size(), file_.get()) != text.size() ||
      std::fflush(file_.get()) != 0) {
    error_ = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace plat
