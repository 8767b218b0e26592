/*
 * Cuts the text into blocks of 51 lines: 25 of glyphs, 25 of attributes and a last one that is
 * skipped.
 */
#include "support/screen_snapshots.h"

#include "support/files.h"

namespace ztest {

std::vector<Snapshot> read_snapshots(const std::string& text) {
  const std::vector<std::string> lines = lines_of(text);
  std::vector<Snapshot> out;
  // With 120 lines, blocks start at 0 and 51; the 18 left over are dropped.
  for (size_t at = 0; at + kSnapshotLines <= lines.size(); at += kSnapshotLines) {
    const auto first = lines.begin() + static_cast<long>(at);
    out.push_back(
        {{first, first + kSnapshotRows}, {first + kSnapshotRows, first + 2 * kSnapshotRows}});
  }
  return out;
}

}  // namespace ztest
