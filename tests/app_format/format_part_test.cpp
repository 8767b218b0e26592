// The format command on one line of the partition list: the window, the
// refusals, the y/n prompt, the outcome texts, the Created mark, and the
// screen and window record given back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/app.h"
#include "app/partition_table.h"
#include "app/screens.h"
#include "fat/format_fixture.h"
#include "platform/video.h"
#include "support/key_queue.h"
#include "support/machine_fixture.h"
#include "support/screen_fixture.h"

namespace {

using ztest::kSlot;
using ztest::row_text;

constexpr uint8_t kAttr = 0x71;  // fcolor[1] | bcolor[7] on a colour display
constexpr int kEsc = 27;

// A disk open in the editor: the machine, the program's side of the disk,
// and a partition table of the given slots in the working copy, decoded
// into the slots and the list as the editor does it.
class FormatCommand : public testing::Test {
 protected:
  void SetUp() override {
    m_.open();
    std::memcpy(bootarea, bootstrap, sizeof bootarea);
  }
  void TearDown() override { m_.close(); }

  // A slot as this system encodes it.
  void Own(int slot, uint8_t type, uint32_t start, uint32_t end) {
    LocalPartitionInfo info{};
    info.OSType = type;
    info.StartCyl = start;
    info.EndCyl = end;
    EncodePartitionEntry(&BootSector->Partition[slot], &info);
  }
  // Reads the table into the slots and the list, like the partition editor.
  void Load() {
    int k = 0;
    for (int n = 0; n < 4; ++n) {
      MyPartitions[n] = {};
      LoadPartitionSlot(&BootSector->Partition[n], &MyPartitions[n]);
      if (MyPartitions[n].OSType != 0) PartitionPos[k++] = static_cast<uint8_t>(n);
    }
  }

  // Runs the command on list line `pos` with the given keys, then Esc; the
  // screen is kept as it stands while "Press ESC to continue" is up.
  void Run(int pos, std::initializer_list<int> keys) {
    before_ = plat::video_snapshot();
    ztest::KeyQueue queue;
    for (int k : keys) queue.key(k);
    queue.probe([&] { end_screen_ = plat::video_snapshot(); });
    queue.key(kEsc);
    EXPECT_EQ(format_part(&PartitionMenu, pos), 0);
    EXPECT_EQ(queue.left(), 0);
  }

  std::string EndRow(int row, int col, int length) const {
    std::string s;
    for (int c = col; c < col + length; ++c) s += static_cast<char>(end_screen_.cells[row][c].ch);
    return s;
  }
  size_t Writes() { return m_.writes(kSlot, 0).size(); }

  ztest::FormatDisk m_{40};
  plat::ScreenState before_{}, end_screen_{};
};

TEST_F(FormatCommand, YesFormatsTheSlotAndClearsItsMark) {
  Own(1, 0x01, 0, 16);
  Load();
  MyPartitions[1].Created = 1;
  Run(0, {'y'});
  EXPECT_EQ(EndRow(15, 28, 23), "Formatting Done...     ");
  EXPECT_EQ(EndRow(16, 26, 25), std::string(25, ' ')) << "prompt and echoed key blanked";
  EXPECT_EQ(EndRow(13, 26, 28), std::string(28, ' '));
  EXPECT_EQ(EndRow(17, 34, 21), "Press ESC to continue");
  EXPECT_EQ(end_screen_.cells[17][34].attr, kAttr);
  EXPECT_EQ(MyPartitions[1].Created, 0);
  EXPECT_EQ(Writes(), 59u);
  EXPECT_EQ(m_.read_block(kSlot, 0, 63)[54], 'F');
}

TEST_F(FormatCommand, PromptShowsTheWarningInTheWindowWithItsShadow) {
  Own(0, 0xFE, 3, 30);
  Load();
  ztest::KeyQueue queue;
  plat::ScreenState at_prompt{};
  bool cursor_shown = false;
  int cursor_row = -1, cursor_col = -1;
  queue.probe([&] {
    at_prompt = plat::video_snapshot();
    cursor_shown = at_prompt.cursor_visible();
    cursor_row = at_prompt.cursor_row;
    cursor_col = at_prompt.cursor_col;
  });
  queue.key('n').key(kEsc);
  format_part(&PartitionMenu, 0);

  auto text = [&](int row, int col, int n) {
    std::string s;
    for (int c = col; c < col + n; ++c) s += static_cast<char>(at_prompt.cells[row][c].ch);
    return s;
  };
  EXPECT_EQ(text(13, 26, 29), "        FORMAT PARTITION     ");
  EXPECT_EQ(text(15, 26, 36), "WARNING: Existing data will be lost!");
  EXPECT_EQ(text(16, 26, 24), "Continue Anyway ? (y/n) ");
  // Row 24 names the keys that answer the question, not the list's.
  const std::string help = text(24, 0, 80);
  EXPECT_NE(help.find("<Y>  Format the partition"), std::string::npos) << help;
  EXPECT_NE(help.find("<N> or <ESC>  Do not format"), std::string::npos) << help;
  EXPECT_TRUE(cursor_shown);
  EXPECT_EQ(cursor_row, 16);
  EXPECT_EQ(cursor_col, 50);
  // The frame from (12, 24) to (18, 66) and the shadow left of and below it.
  EXPECT_EQ(at_prompt.cells[12][24].ch, 0xC9);
  EXPECT_EQ(at_prompt.cells[18][66].ch, 0xBC);
  EXPECT_EQ(at_prompt.cells[12][24].attr, kAttr);
  EXPECT_EQ(at_prompt.cells[15][23].attr, 0x00);
  EXPECT_EQ(at_prompt.cells[19][40].attr, 0x00);
  EXPECT_EQ(at_prompt.cells[19][66].attr, before_.cells[19][66].attr) << "shadow ends at column 65";
}

TEST_F(FormatCommand, OnlyYNAndEscEndThePromptJudgedByteByByte) {
  struct {
    const char* name;
    std::initializer_list<int> keys;
  } cases[] = {
      // Esc answers No, as n does: a stray Enter and then the usual way out
      // must not format.
      {"esc", {kEsc}},
      // Enter, x, Down (0, 0x50 'P'), F1 (0, 0x3B) are ignored; keypad +
      // (0, 0x4E): its scan code byte is an 'N'.
      {"ignored_then_n", {13, 'x', 0, 0x50, 0, 0x3B, 0, 0x4E}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Own(1, 0x04, 0, 30);
    Load();
    MyPartitions[1].Created = 1;
    const size_t before = Writes();
    Run(0, c.keys);
    EXPECT_EQ(EndRow(15, 28, 24), "User Aborted            ");
    EXPECT_EQ(end_screen_.cells[16][50].ch, ' ');
    EXPECT_EQ(MyPartitions[1].Created, 1) << "no still means unformatted";
    EXPECT_EQ(Writes() - before, 0u);
  }
}

TEST_F(FormatCommand, BothCasesOfEachAnswerAreTaken) {
  struct {
    int key;
    const char* text;
    size_t writes;
  } cases[] = {{'y', "Formatting Done...     ", 59},
               {'Y', "Formatting Done...     ", 59},
               {'n', "User Aborted            ", 0},
               {'N', "User Aborted            ", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<char>(c.key));
    Own(0, 0x01, 0, 16);
    Load();
    const size_t before = Writes();
    Run(0, {c.key});
    EXPECT_EQ(EndRow(15, 28, 24).substr(0, std::strlen(c.text)), c.text);
    EXPECT_EQ(end_screen_.cells[16][50].ch, ' ') << "echoed key blanked";
    EXPECT_EQ(Writes() - before, c.writes);
  }
}

struct RefusalCase {
  const char* name;
  uint8_t type;
  const char* line14;
  const char* line15;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class FormatRefusal : public FormatCommand, public testing::WithParamInterface<RefusalCase> {};

TEST_P(FormatRefusal, ShowsWhyAndWritesNothing) {
  const RefusalCase& c = GetParam();
  Own(2, c.type, 100, 200);
  if (std::string(c.name) == "foreign_entry") BootSector->Partition[2].StartingSector += 1;
  if (std::string(c.name) == "too_large") Own(2, 0xFE, 5000, 9439);
  Load();
  MyPartitions[2].Created = 1;
  Run(0, {});
  EXPECT_EQ(EndRow(14, 28, static_cast<int>(std::strlen(c.line14))), c.line14);
  EXPECT_EQ(EndRow(15, 28, static_cast<int>(std::strlen(c.line15))), c.line15);
  EXPECT_EQ(EndRow(14, 25, 3), "   ");
  EXPECT_EQ(EndRow(15, 25, 3), "   ");
  EXPECT_EQ(EndRow(13, 26, 29), std::string(29, ' ')) << "no prompt";
  EXPECT_EQ(EndRow(17, 34, 21), "Press ESC to continue");
  EXPECT_EQ(Writes(), 0u);
  EXPECT_EQ(MyPartitions[2].Created, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Format, FormatRefusal,
    testing::Values(RefusalCase{"ext_dos", 0x05, "Formatting of ONLY VEXA Type or DOS",
                                "Partitions is allowed"},
                    RefusalCase{"non_dos", 0x83, "Formatting of ONLY VEXA Type or DOS",
                                "Partitions is allowed"},
                    RefusalCase{"foreign_entry", 0x06,
                                "Entry written by another program:", "formatting refused"},
                    RefusalCase{"too_large", 0xFE,
                                "Partition too large for FAT16:", "formatting refused"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormatCommand, AFailedWriteIsReportedAndTheMarkKept) {
  Own(0, 0xFE, 10, 40);
  Load();
  MyPartitions[0].Created = 1;
  m_.disk(kSlot, 0).inject_io_error(10 * 945 + 40, machine::IoFault::write);
  Run(0, {'y'});
  EXPECT_EQ(EndRow(15, 28, 35), "Formatting FAILED: disk write error");
  EXPECT_EQ(MyPartitions[0].Created, 1);
}

TEST_F(FormatCommand, ClosingGivesBackTheScreenAndTheMessageWindowsPlace) {
  Own(0, 0x01, 0, 16);
  Own(1, 0x05, 17, 30);
  Load();
  for (int pos : {0, 1}) {
    for (int key : {'y', 'n'}) {
      if (pos == 1 && key == 'y') continue;
      SCOPED_TRACE(pos);
      ztest::fill_pattern();
      const plat::ScreenState before = plat::video_snapshot();
      Run(pos, pos == 0 ? std::initializer_list<int>{key} : std::initializer_list<int>{});
      EXPECT_TRUE(ztest::same_cells(plat::video_snapshot(), before));
      EXPECT_EQ(msgwin.tlx, 12);
      EXPECT_EQ(msgwin.brx, 16);
      EXPECT_EQ(msgwin.tly, 24);
      EXPECT_EQ(msgwin.bry, 56);
    }
  }
}

}  // namespace
