// Screen snapshots of headless runs: 25 lines of exactly 80 characters (the
// glyphs as UTF-8), then 25 lines of 160 hexadecimal digits (the attribute
// of every cell, two upper-case digits a cell), then one empty line.
#pragma once
#include <cstdio>
#include <memory>
#include <string>

#include "platform/video.h"

namespace plat {

std::string format_snapshot(const ScreenState& screen);

// Appends snapshots to a file, one after the other.
class SnapshotFile {
 public:
  // Opens (and truncates) the file; ok() tells whether that worked.
  explicit SnapshotFile(const std::string& path);
  bool ok() const { return file_ != nullptr; }
  const std::string& error() const { return error_; }
  // Writes a snapshot of the current screen and flushes it to the file.
  bool write(const ScreenState& screen);

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
  std::string error_;
};

}  // namespace plat
