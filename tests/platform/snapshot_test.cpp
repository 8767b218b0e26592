/*
 * Checks the text form of a screen: 25 lines of UTF-8 glyphs, 25 lines with two hex digits of
 * attribute per cell, and an empty line at the end, 51 lines in all. The same form is then read
 * back from a file that took two writes, and a path that cannot be opened must give an error
 * naming it.
 */
#include "platform/snapshot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/files.h"

namespace {

using ztest::lines_of;

TEST(Snapshot, GlyphLinesThenAttributeLinesThenAnEmptyLine) {
  plat::ScreenState s;
  s.cells[0][0] = {0xC9, 0x71};
  s.cells[0][79] = {0xBB, 0x1F};
  s.cells[24][0] = {0x11, 0x70};
  s.cells[24][1] = {0x00, 0x00};
  s.cells[12][40] = {'A', 0xCE};
  std::string text = plat::format_snapshot(s);
  ASSERT_EQ(text.back(), '\n');
  ASSERT_EQ(text.substr(text.size() - 2), "\n\n");
  auto lines = lines_of(text);
  ASSERT_EQ(lines.size(), 51u);
  EXPECT_EQ(lines[0], "╔" + std::string(78, ' ') + "╗");
  EXPECT_EQ(lines[24], "◄" + std::string(79, ' '));
  EXPECT_EQ(lines[12], std::string(40, ' ') + "A" + std::string(39, ' '));
  for (int r = 25; r < 50; ++r) ASSERT_EQ(lines[r].size(), 160u) << r;
  EXPECT_EQ(lines[25].substr(0, 4), "7107");
  // Digits of column c start at 2 * c: offset 156 is column 78, untouched and so 07, followed by
  // column 79 with 1F.
  EXPECT_EQ(lines[25].substr(156), "071F");
  EXPECT_EQ(lines[49].substr(0, 6), "700007");
  EXPECT_EQ(lines[37].substr(80, 2), "CE");
  EXPECT_EQ(lines[50], "");
}

TEST(Snapshot, FileCollectsSnapshotsInOrder) {
  std::string path = ::testing::TempDir() + "snapshot_test_" + std::to_string(getpid());
  {
    // The block ends the writer's life before the file is read back.
    plat::SnapshotFile f(path);
    ASSERT_TRUE(f.ok()) << f.error();
    plat::ScreenState s;
    s.cells[0][0].ch = '1';
    ASSERT_TRUE(f.write(s));
    s.cells[0][0].ch = '2';
    ASSERT_TRUE(f.write(s));
  }
  auto lines = lines_of(ztest::read_file(path));
  ASSERT_EQ(lines.size(), 102u);
  EXPECT_EQ(lines[0][0], '1');
  EXPECT_EQ(lines[51][0], '2');
  std::remove(path.c_str());
}

TEST(Snapshot, UnwritablePathIsReported) {
  plat::SnapshotFile f("/nonexistent-dir/snap");
  EXPECT_FALSE(f.ok());
  EXPECT_NE(f.error().find("/nonexistent-dir/snap"), std::string::npos);
}

}  // namespace
