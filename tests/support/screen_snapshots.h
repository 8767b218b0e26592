// The snapshots the program writes with --screen: each is 25 rows of
// UTF-8 glyphs, 25 rows of attribute bytes in hex and an empty line.
#pragma once
#include <string>
#include <vector>

namespace ztest {

inline constexpr int kSnapshotRows = 25;
inline constexpr int kSnapshotLines = 2 * kSnapshotRows + 1;

struct Snapshot {
  std::vector<std::string> glyphs;  // 25 UTF-8 rows
  std::vector<std::string> attrs;   // 25 rows of two hex digits a column
};

// The complete snapshots of a --screen file's text, oldest first; one the
// program is still writing is left out.
std::vector<Snapshot> read_snapshots(const std::string& text);

}  // namespace ztest
