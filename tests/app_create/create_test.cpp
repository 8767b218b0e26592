// Partition creation as journeys over real temporary images: the dialog's
// defaults, the checks and their messages, slot placement and the type
// rule, block 0 on the image after the editor is left; the warning window
// and the "New Partition(s) Created" window as pictures; a disk of 20000
// cylinders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/app_picture.h"
#include "support/create_journeys.h"

namespace {

using ztest::blank_is;
using ztest::Block;
using ztest::Case;
using ztest::first_difference;
using ztest::frame_is;
using ztest::own_entry;
using ztest::rule_line_is;
using ztest::shadow_is;
using ztest::signed_block;
using ztest::text_is;

constexpr uint8_t kInfo = 0x71;

class Creation : public ztest::Journey {
 protected:
  // Leaves the list; skips the format offer when it comes.
  void leave_list() {
    keys("Esc");
    // The second Esc is sent only when the offer is on the screen; otherwise it would go to the
    // disk menu. The key-help check then proves that the list has really been left.
    if (cp437(4, 52, 24) == "New Partition(s) Created") keys("Esc");
    EXPECT_EQ(key_help(), ztest::kSelectionLine);
  }
};

class CreationJourney : public Creation, public ::testing::WithParamInterface<Case> {};

// Each case gives the entries on the disk beforehand, the keys with the text expected after them,
// the final list lines and the entries expected afterwards.
TEST_P(CreationJourney, ListAndBlockZero) {
  const Case& c = GetParam();
  Block original = signed_block();
  for (const auto& [slot, e] : c.before) ztest::put_entry(original, slot, e);
  one_disk(original, c.cylinders);
  open_editor();

  for (const ztest::Step& s : c.steps) {
    if (!s.keys.empty()) keys(s.keys);
    // A negative row marks a step that only sends keys; a step with empty keys only checks the
    // screen.
    if (s.row >= 0) {
      EXPECT_EQ(cp437(s.row, s.col, static_cast<int>(s.text.size())), s.text)
          << "after " << s.keys << "\n"
          << h->screen_text();
    }
  }
  EXPECT_EQ(list_lines(), c.lines) << h->screen_text();
  EXPECT_EQ(key_help().substr(0, 75), ztest::kEditingLine);
  // Nothing asks for a restart before the table is on the disk.
  EXPECT_EQ(PartitionsChanged, 1);
  EXPECT_EQ(editingdone, 0);

  leave_list();
  EXPECT_EQ(editingdone, 1);
  // Built from the original block, so the comparison also catches a change in a slot the case does
  // not name or in bytes outside the table.
  Block want = original;
  for (const auto& [slot, e] : c.after) ztest::put_entry(want, slot, e);
  EXPECT_EQ(block0(), want) << first_difference(block0(), want);
}

INSTANTIATE_TEST_SUITE_P(AppCreate, CreationJourney, ::testing::ValuesIn(ztest::cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Creation, DialogPictureAndFieldsKeptWhileEnterIsNotPressedOnBoth) {
  one_disk(signed_block(), 1000);
  open_editor();
  keys(ztest::kDos);

  EXPECT_TRUE(frame_is(12, 44, 20, 75, kInfo));
  EXPECT_TRUE(text_is(13, 49, "Create DOS Partition", kInfo));
  EXPECT_TRUE(text_is(14, 49, std::string(20, '\xCD'), kInfo));
  EXPECT_TRUE(text_is(16, 46, "Start Cylinder: 0    ", kInfo));
  // The default end is the last cylinder, 1000 - 1 = 999. Both labels take 16 columns from 46, so
  // the five-character fields start at column 62, where the cursor is expected.
  EXPECT_TRUE(text_is(18, 46, "End Cylinder  : 999  ", kInfo));
  EXPECT_TRUE(blank_is(15, 45, 74, kInfo));
  EXPECT_TRUE(blank_is(17, 45, 74, kInfo));
  EXPECT_TRUE(h->cursor_visible());
  EXPECT_EQ(h->cursor_row(), 16);
  EXPECT_EQ(h->cursor_col(), 62);

  // A digit goes in front of the text (the cursor starts on its first
  // character); a line feed ends the field without Enter, so both fields
  // are asked again, keeping what they accepted.
  type("1");
  // After the "1" the field reads "10" with the cursor on the old 0. Right steps past that 0 and
  // the new digit is appended, which gives "100".
  keys("Right \"0\"");
  type("\n");
  EXPECT_EQ(cp437(16, 62, 5), "100  ");
  EXPECT_EQ(h->cursor_row(), 18);
  keys(ztest::field("899"));
  EXPECT_EQ(h->cursor_row(), 16) << "the start field again";
  EXPECT_EQ(cp437(18, 62, 5), "899  ");
  keys("Enter Enter");
  EXPECT_EQ(cp437(13, 32, 18), "Create Partition ?");
  keys("Enter");
  // The last figure is the size in whole megabytes: 100 to 899 is 800 cylinders of 945 blocks,
  // 756000 blocks of 512 bytes, or 369.1, cut to 369.
  EXPECT_EQ(list_lines(), std::vector<std::string>{"\xB3  DOS  \xB3   100   899   369"});
  leave_list();
  Block want = signed_block();
  ztest::put_entry(want, 0, own_entry(0x04, 100, 899));
  EXPECT_EQ(block0(), want) << first_difference(block0(), want);
}

TEST_F(Creation, ConfirmationAnsweredNoCreatesNothing) {
  const Block original = signed_block();
  one_disk(original, 1000);
  open_editor();
  // The two Enters accept the default range, so only the "n" keeps the partition from being
  // created.
  keys(std::string(ztest::kDos) + "Enter Enter \"n\"");
  EXPECT_TRUE(list_lines().empty());
  // These 21 cells are where the menu's title "Select Partition Type" stands while it is open.
  EXPECT_EQ(cp437(13, 50, 21), std::string(21, ' ')) << "the type menu has closed";
  leave_list();
  EXPECT_EQ(block0(), original);
}

TEST_F(Creation, WarningWindowPicture) {
  one_disk(signed_block(), 2000);
  open_editor();
  // Saved before the dialog opens, to compare with the row once the warning has closed.
  const std::string help = key_help();
  // The disk has 2000 cylinders, so 1024 lies on it; what refuses the range is the DOS limit of
  // 1023, passed by one.
  keys(std::string(ztest::kDos) + ztest::range(0, 1024));

  EXPECT_TRUE(text_is(12, 24, "\xC9" + std::string(41, '\xCD') + "\xBB", kInfo));
  const char* rows[] = {"         Partition not valid", "You have specified the starting/ending",
                        "cylinder more than 1023. Standard DOS",
                        "partition can not handle more than 1023",
                        "cylinders. Use ZIDAZUR type partition ."};
  for (int i = 0; i < 5; ++i) {
    // Padding to the full inner width, columns 25 to 65, makes the check cover the blank cells
    // after the text and their attribute too.
    std::string want(41, ' ');
    want.replace(0, std::strlen(rows[i]), rows[i]);
    EXPECT_TRUE(text_is(13 + i, 25, want, kInfo)) << "row " << 13 + i;
  }
  EXPECT_TRUE(blank_is(18, 25, 65, kInfo));
  // The bottom edge fills the same 41 columns: 9 + 21 for the prompt + 11. The corners at columns
  // 24 and 66 are checked on their own.
  EXPECT_TRUE(text_is(
      19, 25, std::string(9, '\xCD') + "Press ESC to continue" + std::string(11, '\xCD'), kInfo));
  EXPECT_TRUE(text_is(19, 24, "\xC8", kInfo));
  EXPECT_TRUE(text_is(19, 66, "\xBC", kInfo));
  for (int row = 13; row < 19; ++row) {
    EXPECT_TRUE(text_is(row, 24, "\xBA", kInfo));
    EXPECT_TRUE(text_is(row, 66, "\xBA", kInfo));
  }
  EXPECT_TRUE(shadow_is(12, 24, 19, 66));
  EXPECT_TRUE(rule_line_is(kInfo));

  keys("Esc");
  EXPECT_TRUE(list_lines().empty());
  EXPECT_EQ(key_help(), help) << "the editing line comes back";
  EXPECT_FALSE(h->cursor_visible());
  // The x members hold rows and the y members columns. The shared message window must have its own
  // bounds here; the warning's bottom row 19 and right column 66 left in it would fail these
  // checks.
  EXPECT_EQ(msgwin.tlx, 12);
  EXPECT_EQ(msgwin.brx, 16);
  EXPECT_EQ(msgwin.tly, 24);
  EXPECT_EQ(msgwin.bry, 56);
}

TEST_F(Creation, NewPartitionsWindowAndFormatPass) {
  one_disk(signed_block(), 1000);
  open_editor();
  keys(std::string(ztest::kZidazur) + ztest::range(0, 99));
  keys(std::string(ztest::kZidazur) + ztest::range(100, 199));
  keys("Esc");

  EXPECT_TRUE(frame_is(3, 47, 15, 79, kInfo));
  EXPECT_TRUE(text_is(4, 52, "New Partition(s) Created", kInfo));
  EXPECT_TRUE(text_is(5, 52, std::string(24, '\xCD'), kInfo));
  // The text wraps at column 78: rows 7 to 10, columns 48 to 78.
  const char* rows[] = {"      New partitions have been", " created. To  use  them, these",
                        " partitions need to be formatt", "ed."};
  // The wrap cuts inside a word: "formatt" ends row 9 and "ed." stands alone on row 10. Each row
  // is padded to 31 cells, so leftovers behind the text would show.
  for (int i = 0; i < 4; ++i) {
    std::string want(31, ' ');
    want.replace(0, std::strlen(rows[i]), rows[i]);
    EXPECT_TRUE(text_is(7 + i, 48, want, kInfo)) << "row " << 7 + i;
  }
  EXPECT_TRUE(blank_is(6, 48, 78, kInfo));
  EXPECT_TRUE(blank_is(11, 48, 78, kInfo));
  EXPECT_TRUE(text_is(14, 50, "  \x11\xC4\xC4\xD9 Format, <ESC> Exit", kInfo));
  EXPECT_EQ(key_help(), ztest::kSelectionLine);
  EXPECT_EQ(block0_writes(), 1u) << "the table is written before the offer";

  // Other keys are ignored; Enter starts the format pass over the list.
  keys("\"x\" Down F1");
  EXPECT_TRUE(text_is(4, 52, "New Partition(s) Created", kInfo));
  keys("Enter");
  EXPECT_EQ(cp437(4, 53, 21), " Format Partition(s) ");
  EXPECT_EQ(key_help(), ztest::kFormatLine);
  EXPECT_EQ(list_lines().size(), 2u);
  keys("Ins Del");
  EXPECT_EQ(list_lines().size(), 2u) << "no creation or deletion in the format pass";
  keys("Esc");
  EXPECT_EQ(key_help(), ztest::kSelectionLine);
  // Leaving the format pass must lead to the disk menu, with neither the offer nor the parameter
  // window still drawn at its place.
  EXPECT_NE(cp437(4, 52, 24), "New Partition(s) Created");
  EXPECT_NE(cp437(15, 5, 11), "No Of Heads");
  EXPECT_EQ(block0_writes(), 1u) << "the format pass does not write block 0 again";
}

TEST_F(Creation, CreatedThenDeletedBringsNoOffer) {
  const Block original = signed_block();
  one_disk(original, 1000);
  open_editor();
  keys(std::string(ztest::kZidazur) + ztest::range(0, 99));
  // Del asks for confirmation and Enter answers Yes. With the only new partition gone there is
  // nothing to format, and the cleared entry makes block 0 equal to the original again.
  keys("Del Enter");
  EXPECT_TRUE(list_lines().empty());
  keys("Esc");
  EXPECT_NE(cp437(4, 52, 24), "New Partition(s) Created");
  EXPECT_EQ(key_help(), ztest::kSelectionLine);
  EXPECT_EQ(block0(), original);
}

TEST_F(Creation, FailedWriteAfterCreationIsReportedWithoutFormatOffer) {
  const Block original = signed_block();
  machine::Adapter& a = one_disk(original, 1000);
  open_editor();
  keys(std::string(ztest::kZidazur) + ztest::range(0, 99));
  // The fault matches only a write to block 0 of this disk and is used up by one command. The
  // first such write comes when the list is left, so opening and creating work as usual.
  machine::CommandMatch write0 = machine::CommandMatch::block_write(0);
  write0.lba = 0;
  a.inject_status(0x02, write0, 1);
  keys("Esc");
  EXPECT_EQ(cp437(13, 26, 28), "Partition Table Not Written!");
  // This Esc closes the error message. The disk menu must follow directly, since a format offer
  // would concern a partition that is not in the table on the disk.
  keys("Esc");
  EXPECT_NE(cp437(4, 52, 24), "New Partition(s) Created");
  EXPECT_EQ(key_help(), ztest::kSelectionLine);
  EXPECT_EQ(block0(), original);
}

TEST_F(Creation, TwentyThousandCylinderDiskPartitionReadBack) {
  one_disk(signed_block(), 20000);
  open_editor();
  keys(ztest::kZidazur);
  EXPECT_EQ(cp437(16, 46, 18), "Start Cylinder: 0 ");
  EXPECT_EQ(cp437(18, 46, 22), "End Cylinder  : 19999 ");
  keys(ztest::range(15000, 19999));
  leave_list();

  Block want = signed_block();
  // Cylinders from 15000 up do not fit the entry's 10-bit cylinder fields, which end at 1023, so
  // reading this range back depends on the starting block and length.
  ztest::put_entry(want, 0, own_entry(0xFE, 15000, 19999));
  EXPECT_EQ(block0(), want) << first_difference(block0(), want);

  keys("Enter");  // the same disk again, read from its block 0
  EXPECT_EQ(list_lines(), std::vector<std::string>{"\xB3ZIDAZUR\xB3 15000 19999 2307"});
  EXPECT_EQ(cp437(16, 5, 30), "No Of Cylinders        : 20000");
  // The next offer starts after it; every cylinder can still be typed.
  keys(std::string(ztest::kZidazur) + ztest::range(10000, 14999));
  EXPECT_EQ(list_lines().size(), 2u);
  EXPECT_EQ(list_lines()[1], "\xB3ZIDAZUR\xB3 10000 14999 2307");
  EXPECT_EQ(PartitionPos[1], 1);
  leave_list();
}

}  // namespace
