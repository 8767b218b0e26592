// The partition editor as journeys over real temporary images: what the
// list shows of block 0, deletions, the key-help rows, and block 0 on the
// image after the list is left, byte for byte.
#include <gtest/gtest.h>

#include "support/app_journey.h"

namespace {

using ztest::Block;
using ztest::Entry;
using ztest::first_difference;
using ztest::Journey;
using ztest::own_entry;
using ztest::signed_block;

class Editor : public Journey {};

TEST_F(Editor, EmptySignedTableIsWrittenBackUnchanged) {
  const Block original = signed_block();
  one_disk(original, 200);
  open_editor();

  EXPECT_TRUE(list_lines().empty());
  EXPECT_EQ(cp437(4, 50, 28), " Type    Start   End   Megs ");
  EXPECT_EQ(key_help().substr(0, 75), ztest::kEditingLine);
  EXPECT_EQ(cp437(15, 5, 27), "No Of Heads            : 15");
  EXPECT_EQ(cp437(16, 5, 28), "No Of Cylinders        : 200");

  keys("Esc");
  EXPECT_EQ(block0(), original) << first_difference(block0(), original);
  EXPECT_EQ(block0_writes(), 1u);
  EXPECT_EQ(key_help(), ztest::kSelectionLine);
  EXPECT_NE(cp437(15, 5, 11), "No Of Heads") << "the parameter window stays up";
  EXPECT_EQ(quit_from_disk_menu(), 0) << "nothing changed: no REBOOT notice";
}

TEST_F(Editor, UnsignedBlockZeroIsReplacedByTheStoredImage) {
  Block original = signed_block({{0, own_entry(0x06, 0, 99)}});
  original[510] = 0x55;
  original[511] = 0xAB;
  one_disk(original, 200);
  open_editor();

  EXPECT_TRUE(list_lines().empty()) << "a table without signature is not listed";
  keys("Esc");
  EXPECT_EQ(block0(), ztest::bootstrap_block())
      << first_difference(block0(), ztest::bootstrap_block());
}

TEST_F(Editor, ListingOfEntriesAsStoredInEachKind) {
  Entry whole_dos;  // cylinder bytes 0 to 1023; block fields not consulted
  whole_dos.type = 0x01;
  whole_dos.start_head = 1;
  whole_dos.start_cyl0 = 0x01;
  whole_dos.end_head = 14;
  whole_dos.end_cyl0 = 0xFF;
  whole_dos.end_cyl1 = 0xFF;
  const Block original = signed_block({{0, own_entry(0xFE, 0, 16)},
                                       {1, whole_dos},
                                       {2, own_entry(0xFE, 1024, 4437)},
                                       {3, own_entry(0x05, 10, 19)}});
  one_disk(original, 4438);
  open_editor();

  // The lines exactly as the list shows them, trailing blanks included.
  const std::string want[] = {
      "\xB3ZIDAZUR\xB3   0     16    7   ",
      "\xB3  DOS  \xB3   0     1023  472 ",
      "\xB3ZIDAZUR\xB3   1024  4437  1575",
      "\xB3"
      "Ext-DOS\xB3   10    19    4   ",
  };
  for (int k = 0; k < 4; ++k) EXPECT_EQ(cp437(6 + k, 49, 29), want[k] + " ") << "line " << k;
  EXPECT_EQ(list_lines().size(), 4u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(PartitionPos[k], k);
  keys("Esc");
  EXPECT_EQ(block0(), original) << first_difference(block0(), original);
}

// On a disk of 2^32 blocks, lines with 4- to 7-digit figures stay inside
// the list: the right frame is intact on every row, every figure whole, and
// the light bar covers the whole line.
TEST_F(Editor, LargeFiguresKeepTheListFrame) {
  const Block original = signed_block({{0, own_entry(0xFE, 1024, 4437)},
                                       {1, own_entry(0xFE, 10000, 40000)},
                                       {2, own_entry(0xFE, 100000, 999999)},
                                       {3, own_entry(0xFE, 1000000, 4544936)}});
  one_disk(original, 4544938);
  open_editor();
  const std::vector<std::string> want = {
      "\xB3ZIDAZUR\xB3   1024  4437  1575",
      "\xB3ZIDAZUR\xB3 10000 40000 13843",
      "\xB3ZIDAZUR\xB3"
      "100000 999999 415283",
      "\xB3ZIDAZUR\xB3"
      "1000000 4544936 1.5T",
  };
  EXPECT_EQ(list_lines(), want) << h->screen_text();
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(h->char_at(ztest::kListRow + k, 79), 0xBA)
        << "row " << ztest::kListRow + k;  // the frame
    EXPECT_EQ(h->char_at(ztest::kListRow + k, 78), ' ') << "row " << ztest::kListRow + k;
  }
  keys("Down Down Down");  // the bar on the widest line
  const int row = ztest::kListRow + 3;
  EXPECT_NE(h->attr_at(row, 49), h->attr_at(row - 1, 49)) << "the bar is not on the last line";
  EXPECT_EQ(h->attr_at(row, 49 + 28), h->attr_at(row, 49)) << "the bar ends before the line";
  keys("Esc");
  EXPECT_EQ(block0(), original) << first_difference(block0(), original);
}

TEST_F(Editor, DeletingTheFirstOfSlotsOneAndThreeClearsEntryOne) {
  Entry foreign;  // written by another tool: starts off a cylinder boundary
  foreign.type = 0x83;
  foreign.start_cyl0 = 0x01;
  foreign.start_cyl1 = 100;
  foreign.end_head = 14;
  foreign.end_cyl0 = 63;
  foreign.end_cyl1 = 199;
  foreign.starting_sector = 94500 + 5;
  foreign.length = 94500 - 5;
  const Block original = signed_block({{1, own_entry(0x06, 10, 19)}, {3, foreign}});
  one_disk(original, 400);
  open_editor();

  ASSERT_EQ(list_lines().size(), 2u);
  EXPECT_EQ(PartitionPos[0], 1);
  EXPECT_EQ(PartitionPos[1], 3);
  EXPECT_EQ(editingdone, 0);

  keys("Del");
  EXPECT_EQ(cp437(13, 32, 18), "Delete Partition ?");
  keys("Enter");  // Yes
  ASSERT_EQ(list_lines().size(), 1u);
  EXPECT_EQ(list_lines()[0], "\xB3Non-DOS\xB3   100   199   46");
  EXPECT_EQ(PartitionPos[0], 3);
  EXPECT_EQ(PartitionMenu.count, 1);
  EXPECT_EQ(PartitionsChanged, 1);
  EXPECT_EQ(editingdone, 0) << "not before the table is written";

  keys("Esc");
  EXPECT_EQ(editingdone, 1);
  Block want = original;
  std::fill(want.begin() + 446 + 16, want.begin() + 446 + 32, 0);
  EXPECT_EQ(block0(), want) << first_difference(block0(), want);
  EXPECT_EQ(quit_from_disk_menu(), 2) << "a confirmed deletion ends with the REBOOT notice";
}

TEST_F(Editor, DeleteAnsweredNoChangesNothing) {
  const Block original = signed_block({{0, own_entry(0x01, 0, 99)}});
  one_disk(original, 200);
  open_editor();

  for (const char* no : {"Del \"n\"", "Del Down Enter", "Del Esc"}) {
    keys(no);
    EXPECT_EQ(list_lines().size(), 1u) << no;
    EXPECT_EQ(PartitionsChanged, 0) << no;
  }
  keys("Esc");
  EXPECT_EQ(block0(), original) << first_difference(block0(), original);
  EXPECT_EQ(quit_from_disk_menu(), 0);
}

TEST_F(Editor, EmptyListIsLeftByAnyOrdinaryKeyAndWrittenEveryTime) {
  const Block original = signed_block();
  one_disk(original, 50);
  open_editor();

  keys("Enter");  // an empty list ends on Enter as on Esc
  EXPECT_EQ(key_help(), ztest::kSelectionLine);
  EXPECT_EQ(block0_writes(), 1u);
  keys("Enter \"x\"");
  EXPECT_EQ(block0_writes(), 2u);
  EXPECT_EQ(block0(), original) << first_difference(block0(), original);
}

TEST_F(Editor, FourPartitionsRefuseInsWithoutSettingTheRestartFlag) {
  const Block original = signed_block({{0, own_entry(0x01, 0, 9)},
                                       {1, own_entry(0xFE, 10, 19)},
                                       {2, own_entry(0xFE, 20, 29)},
                                       {3, own_entry(0xFE, 30, 39)}});
  one_disk(original, 100);
  open_editor();

  keys("Ins");
  EXPECT_EQ(cp437(13, 26, 29), "Four Partitions Already Exist");
  EXPECT_EQ(cp437(14, 25, 23), " Press ESC to continue ");
  keys("Esc");
  EXPECT_EQ(list_lines().size(), 4u);
  EXPECT_EQ(PartitionsChanged, 0);
  keys("Esc");
  EXPECT_EQ(block0(), original) << first_difference(block0(), original);
  EXPECT_EQ(quit_from_disk_menu(), 0);
}

TEST_F(Editor, InsLeftWithEscCreatesNothingButAsksForARestart) {
  const Block original = signed_block({{0, own_entry(0x01, 0, 9)}});
  one_disk(original, 100);
  open_editor();

  keys("Ins");
  EXPECT_EQ(cp437(13, 50, 21), "Select Partition Type");
  keys("Esc");
  EXPECT_EQ(list_lines().size(), 1u);
  EXPECT_EQ(PartitionsChanged, 1);
  keys("Esc");
  EXPECT_EQ(block0(), original) << first_difference(block0(), original);
  EXPECT_EQ(quit_from_disk_menu(), 2);
}

TEST_F(Editor, F1ShowsThePartitionsHelpOverTheList) {
  one_disk(signed_block(), 100);
  open_editor();
  keys("F1");
  EXPECT_EQ(cp437(6, 21, 24), "            Partitioning");
  EXPECT_EQ(cp437(24, 0, 3), "\xCD\xCD\xCD");
  keys("Esc");
  EXPECT_EQ(key_help().substr(0, 75), ztest::kEditingLine);
}

// ---- failing block 0 transfers ------------------------------------------------

machine::CommandMatch block0_of(int target, bool write) {
  machine::CommandMatch c = write ? machine::CommandMatch::block_write(target)
                                  : machine::CommandMatch::block_read(target);
  c.lba = 0;
  return c;
}

TEST_F(Editor, UnreadableBlockZeroIsNeitherShownNorWritten) {
  // Disk 0 is edited first, so a working copy exists when disk 1 fails.
  machine::Adapter& a = m.add_adapter(1, machine::Family::v480);
  const Block first = signed_block({{0, own_entry(0x01, 0, 99)}});
  Block second = signed_block({{2, own_entry(0xFE, 5, 50)}});
  m.add_disk(1, 0, first, 945 * 200);
  m.add_disk(1, 1, second, 945 * 300);
  start();
  keys("Enter Enter");
  ASSERT_EQ(list_lines().size(), 1u);
  keys("Esc");

  a.inject_status(0x02, block0_of(1, false), 1);
  keys("Down Enter");
  EXPECT_EQ(cp437(13, 26, 27), "Cannot Read Partition Table");
  EXPECT_EQ(cp437(14, 25, 23), " Press ESC to continue ");
  EXPECT_EQ(h->attr_at(13, 26), 0x4F);
  keys("Esc");
  // Back in the disk menu with the second disk under the bar; nothing was
  // written to it and the parameter window is gone.
  EXPECT_EQ(m.writes(1, 1).size(), 0u);
  EXPECT_EQ(block0(1), second);
  EXPECT_EQ(h->attr_at(8, 2), 0x71);
  EXPECT_NE(cp437(15, 5, 11), "No Of Heads");
  EXPECT_EQ(key_help(), ztest::kSelectionLine);

  // The next opening reads the disk's own table.
  keys("Enter");
  ASSERT_EQ(list_lines().size(), 1u);
  EXPECT_EQ(list_lines()[0], "\xB3ZIDAZUR\xB3   5     50    21");
  keys("Esc");
  EXPECT_EQ(block0(1), second) << first_difference(block0(1), second);
}

TEST_F(Editor, FailedWriteIsReportedAndTheDiskKeepsItsTable) {
  const Block original =
      signed_block({{0, own_entry(0x01, 0, 99)}, {1, own_entry(0xFE, 100, 199)}});
  machine::Adapter& a = one_disk(original, 300);
  open_editor();
  a.inject_status(0x02, block0_of(0, true), 1);

  keys("Del Enter");  // delete line 0, confirmed
  keys("Esc");
  EXPECT_EQ(cp437(13, 26, 28), "Partition Table Not Written!");
  EXPECT_EQ(h->attr_at(13, 26), 0x4F);
  keys("Esc");
  EXPECT_EQ(block0(), original) << first_difference(block0(), original);
  EXPECT_EQ(key_help(), ztest::kSelectionLine);
  EXPECT_EQ(editingdone, 0);
  EXPECT_EQ(quit_from_disk_menu(), 0) << "nothing was changed on any disk: no REBOOT notice";
}

// Two visits of the same disk, each deleting a line; the write of the first
// (true) or of the second (false) fails. One changed table reached the disk.
class RestartAfterOneFailedWrite : public Editor, public ::testing::WithParamInterface<bool> {};

TEST_P(RestartAfterOneFailedWrite, StillEndsWithTheNotice) {
  const bool first_fails = GetParam();
  const Block original =
      signed_block({{0, own_entry(0x01, 0, 99)}, {1, own_entry(0xFE, 100, 199)}});
  machine::Adapter& a = one_disk(original, 300);
  open_editor();
  for (int visit = 0; visit < 2; ++visit) {
    if ((visit == 0) == first_fails) a.inject_status(0x02, block0_of(0, true), 1);
    if (visit == 1) keys("Enter");  // the same disk again
    keys("Del Enter Esc");
    if ((visit == 0) == first_fails) {
      EXPECT_EQ(cp437(13, 26, 28), "Partition Table Not Written!") << visit;
      keys("Esc");
    }
  }
  // Either way the one written deletion took entry 0 (type 0x01) and the
  // failed one left entry 1 (0xFE) on the disk.
  EXPECT_EQ(block0()[446 + 4], 0x00);
  EXPECT_EQ(block0()[446 + 16 + 4], 0xFE);
  EXPECT_EQ(quit_from_disk_menu(), 2);
}

INSTANTIATE_TEST_SUITE_P(Editor, RestartAfterOneFailedWrite, ::testing::Bool(),
                         [](const auto& info) {
                           return info.param ? "FirstFails" : "SecondFails";
                         });

}  // namespace
