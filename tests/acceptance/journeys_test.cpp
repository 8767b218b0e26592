// Journeys through the whole utility in a real terminal, each checked on the
// screen as it goes and then on the default machine's disk images with
// sfdisk, fsck.fat and mtools.
#include <gtest/gtest.h>

#include <filesystem>

#include "acceptance/disk_tools.h"
#include "acceptance/session.h"
#include "support/files.h"
#include "support/run_process.h"

namespace {

using namespace ztest;

const std::string kRule = repeat("═", 80);

// The end of every journey that changed a table: Esc and Yes at the adapter
// menu bring the REBOOT notice, which takes no key; Ctrl+C, the machine's
// restart key (its key-help line names it), ends the run with status 2 and
// gives the terminal back.
void LeaveThroughReboot(const Session& s) {
  s.keys({"Escape"});
  SEE(s, "EXIT?");
  s.keys({"y"});
  SEE(s, "REBOOT!");
  ROW(s, 15, " Disk partition table has been ");
  ROW(s, 18, " Press CTRL_ALT_DEL to reboot. ");
  ROW(s, 24, "         <CTRL+C>  Exit");
  // White on red, as every alert.
  EXPECT_NE(s.rows(true)[15].find("41m"), std::string::npos) << s.rows(true)[15];
  // Nothing reads Esc and Enter typed now: both bytes stay in the
  // terminal's input, and the notice stays as it is.
  const std::string notice = s.screen();
  const int unread = s.tmux().input_unread();
  ASSERT_GE(unread, 0);
  s.keys({"Escape"});
  s.keys({"Enter"});
  ASSERT_TRUE(s.tmux().wait_for([&](const std::string&) {
    return s.tmux().input_unread() == unread + 2;
  })) << s.tmux().input_unread()
      << " bytes unread, " << unread << " before\n"
      << s.screen();
  EXPECT_EQ(s.screen(), notice);
  s.keys({"C-c"});
  EXPECT_EQ(s.exit_status(), 2) << s.screen();
  EXPECT_TRUE(s.shows("TTY=restored")) << s.screen();
}

// ---------------------------------------------------------------------------

TEST(Journey, HelpInEveryMenuThenExitNoThenYes) {
  DataHome home;
  Session s(home);
  ASSERT_TRUE(s.ok());
  SEE(s, "Select Controller");
  ROW(s, 1, "Corvane Zurar Utility V1.4");
  ROW(s, 7, "VEXA 480 Primary Controller   Slot #1");
  ROW(s, 8, "VEXA 350 Secondary Controller Slot #2");
  ROW(s, 24, kSelectionLine);

  struct Help {
    std::vector<std::string> open;  // keys that open the menu
    std::string menu, help_title;
  };
  const Help helps[] = {
      {{}, " Select Controller ", "Select VEXA Controller"},
      {{"Enter"}, " Select SCSI Device For Partition ", "Select Disk To Be Partitioned"},
      {{"Enter"}, " Type    Start   End   Megs ", "Partitioning"},
  };
  for (const Help& h : helps) {
    if (!h.open.empty()) s.keys(h.open);
    SEE(s, h.menu);
    std::vector<std::string> before = s.rows();
    s.keys({"F1"});
    SEE(s, h.help_title);
    SEE(s, "Press ESC to Exit Help");
    ROW(s, 24, kRule);
    // Only Esc closes a help screen: Enter and "x" before it are thrown
    // away, so the menu comes back as it was, not the next one.
    s.keys({"Enter", "x", "Escape"});
    GONE(s, "Press ESC to Exit Help");
    // The rows under the help come back in more than one write to the
    // terminal: the menu is waited for whole, the clock's row aside.
    auto without_clock = [](std::vector<std::string> rows) {
      if (rows.size() > 1) rows.erase(rows.begin() + 1);
      return rows;
    };
    before = without_clock(before);
    std::vector<std::string> after;
    EXPECT_TRUE(s.tmux().wait_for([&](const std::string&) {
      after = without_clock(s.rows());
      return after == before;
    })) << s.screen();
    EXPECT_EQ(after, before);
  }
  // The partition list of the empty disk, with its parameters beside it.
  SEE(s, "Logical Disk Info");
  SEE(s, "No Of Cylinders        : 2219");
  ROW(s, 24, kEditingLine);

  s.keys({"Escape"});  // the list: back to the disk menu
  GONE(s, "Logical Disk Info");
  ROW(s, 24, kSelectionLine);
  s.keys({"Escape"});  // the disk menu: back to the adapter menu
  GONE(s, "Select SCSI Device");
  s.keys({"Escape"});
  SEE(s, "EXIT?");
  s.keys({"n"});
  GONE(s, "EXIT?");
  SEE(s, "Select Controller");
  s.keys({"Escape"});
  SEE(s, "EXIT?");
  s.keys({"y"});

  EXPECT_EQ(s.exit_status(), 0) << s.screen();
  SEE(s, "TTY=restored");
  // The program's screen is gone, the cursor is shown, and the terminal
  // takes a command as usual.
  EXPECT_EQ(s.screen().find("Corvane"), std::string::npos) << s.screen();
  EXPECT_EQ(s.screen().find("▒"), std::string::npos) << s.screen();
  EXPECT_EQ(s.tmux().pane_format("#{cursor_flag}"), "1");
  s.type("echo typed-$((6 * 7))");
  s.keys({"Enter"});
  SEE(s, "typed-42");

  // Leaving the list wrote the stored boot record on the empty disk: a DOS
  // table without entries. The other disk was never opened and is empty.
  Table t = read_table(home.image(1));
  EXPECT_TRUE(t.dos_label) << t.dump;
  EXPECT_TRUE(t.entries.empty()) << t.dump;
  EXPECT_EQ(read_bytes(home.image(2), 0, 512), std::string(512, '\0'));
}

// ---------------------------------------------------------------------------
// Two partitions created and formatted on one disk of the default machine.

struct DiskCase {
  const char* name;
  int adapter_line;       // in the adapter menu
  int slot;               // the image
  const char* disk_line;  // in the disk menu
  const char* cylinders;  // as the Logical Disk Info window shows them
  const char* capacity;
  const char* blocks;
  const char* default_end;  // the ZIDAZUR dialog's default end cylinder
  const char* own_line;     // the ZIDAZUR partition's list line
  TableEntry dos, own;      // the table sfdisk reads afterwards
};

const DiskCase kDisks[] = {
    {"vexa480",
     0,
     1,
     "HA #0 - Target 0",
     "No Of Cylinders        : 2219",
     "Disk Capacity (Megs): 1023.90",
     "(Blocks): 2096955",
     "End Cylinder  : 2218",
     "│ZIDAZUR│   1024  2218  551",
     {63, 967617, "4"},
     {967680, 1129275, "fe"}},
    // The family's cylinders are 2048 blocks, so the disk has 2048 of them;
    // partitions count in cylinders of 945 blocks, up to cylinder 2047.
    {"vexa350",
     1,
     2,
     "HA #1 - Target 0",
     "No Of Cylinders        : 2048",
     "Disk Capacity (Megs): 2048.00",
     "(Blocks): 4194304",
     "End Cylinder  : 2047",
     "│ZIDAZUR│   1024  2047  472",
     {63, 967617, "4"},
     {967680, 967680, "fe"}},
};

// The walk-through on each disk, and once more on a terminal of 24 rows.
struct Walk {
  const char* name;
  const DiskCase& disk;
  int rows;
};
void PrintTo(const Walk& w, std::ostream* os) { *os << w.name; }
const Walk kWalks[] = {
    {"vexa480", kDisks[0], 25},
    {"vexa350", kDisks[1], 25},
    {"vexa480_on24rows", kDisks[0], 24},
};

class CreateAndFormat : public testing::TestWithParam<Walk> {};

// Formats the partition on list line `line` in the format window.
void FormatLine(const Session& s, int line) {
  for (int i = 0; i < line; ++i) s.keys({"Down"});
  s.keys({"Enter"});
  SEE(s, "FORMAT PARTITION");
  SEE(s, "WARNING: Existing data will be lost!");
  SEE(s, "Continue Anyway ? (y/n)");
  s.keys({"y"});
  ASSERT_TRUE(s.shows("Formatting Done...", 180s)) << s.screen();
  SEE(s, "Press ESC to continue");
  s.keys({"Escape"});
  GONE(s, "Formatting Done...");
  for (int i = 0; i < line; ++i) s.keys({"Up"});
}

TEST_P(CreateAndFormat, BothPartitionsOnTheDiskThenReboot) {
  const DiskCase& c = GetParam().disk;
  DataHome home;
  Session s(home, {}, 80, GetParam().rows);
  ASSERT_TRUE(s.ok());
  SEE(s, "Select Controller");
  for (int i = 0; i < c.adapter_line; ++i) s.keys({"Down"});
  s.keys({"Enter"});
  SEE(s, "Select SCSI Device For Partition");
  SEE(s, c.disk_line);
  s.keys({"Enter"});
  SEE(s, "Logical Disk Info");
  SEE(s, c.cylinders);
  SEE(s, c.capacity);
  SEE(s, c.blocks);
  ROW(s, 24, kEditingLine);

  // A DOS partition over cylinders 0 to 1023: the range offered, as a DOS
  // partition ends at cylinder 1023 at the latest.
  s.keys({"IC"});
  SEE(s, "Select Partition Type");
  SEE(s, "DOS  Type Partition");
  s.keys({"Enter"});
  SEE(s, "Create DOS Partition");
  SEE(s, "Start Cylinder: 0");
  ROW(s, 18, "End Cylinder  : 1023");
  s.keys({"Enter"});
  s.keys({"Enter"});
  SEE(s, "Create Partition ?");
  s.keys({"Enter"});  // the bar starts on Yes
  SEE(s, "│  DOS  │   0     1023  472");
  GONE(s, "Create DOS Partition");

  // A ZIDAZUR partition over the rest: both values offered are right.
  s.keys({"IC"});
  SEE(s, "Select Partition Type");
  s.keys({"S"});
  SEE(s, "Create VEXA Partition");
  SEE(s, "Start Cylinder: 1024");
  SEE(s, c.default_end);
  s.keys({"Enter"});
  s.keys({"Enter"});
  SEE(s, "Create Partition ?");
  s.keys({"y"});
  SEE(s, c.own_line);
  SEE(s, "│  DOS  │   0     1023  472");

  // Leaving the list writes the table and offers to format the new ones.
  s.keys({"Escape"});
  SEE(s, "New Partition(s) Created");
  SEE(s, "Format, <ESC> Exit");
  s.keys({"Enter"});
  SEE(s, " Format Partition(s) ");
  ROW(s, 24, kFormatLine);
  FormatLine(s, 0);
  FormatLine(s, 1);
  s.keys({"Escape"});  // the format pass
  GONE(s, "Logical Disk Info");
  ROW(s, 24, kSelectionLine);
  s.keys({"Escape"});  // the disk menu
  GONE(s, "Select SCSI Device");
  LeaveThroughReboot(s);

  Table t = read_table(home.image(c.slot));
  ASSERT_TRUE(t.dos_label) << t.dump;
  ASSERT_EQ(t.entries, (std::vector<TableEntry>{c.dos, c.own})) << t.dump;
  EXPECT_EQ(check_volume(home.image(c.slot), c.dos.start, c.dos.size, "16", home.path()), "");
  EXPECT_EQ(check_volume(home.image(c.slot), c.own.start, c.own.size, "16", home.path()), "");
  // The other disk of the machine was not touched.
  EXPECT_EQ(read_bytes(home.image(3 - c.slot), 0, 512), std::string(512, '\0'));
}

INSTANTIATE_TEST_SUITE_P(DefaultMachine, CreateAndFormat, testing::ValuesIn(kWalks),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

// The table for the deletion journey, made headless on the VEXA 480 disk:
// a DOS partition over cylinders 0 to 1023 and a ZIDAZUR one over the rest,
// not formatted.
const char kTwoPartitions[] = R"(
Enter Enter                      # the VEXA 480 adapter, its disk
Ins Enter Enter Del Del Del Del "1023" Enter Enter
Ins "S" Enter Enter Enter
Esc Esc                          # write the table, no format pass
Esc Esc "y"                      # the REBOOT notice ends the run
)";

TEST(Journey, DeleteAPartitionAndLeave) {
  DataHome home;
  HeadlessRun made = run_headless(home, kTwoPartitions);
  ASSERT_EQ(made.status, 2) << made.err << made.snapshots;
  const std::string image = home.image(1);
  Table t = read_table(image);
  const std::vector<TableEntry> both{{63, 967617, "4"}, {967680, 1129275, "fe"}};
  ASSERT_EQ(t.entries, both) << t.dump;

  // Data in both partitions, at their first and last blocks.
  for (const TableEntry& e : both) {
    write_bytes(image, e.start * 512, pattern(static_cast<uint32_t>(e.start), 65536));
    write_bytes(image, (e.start + e.size) * 512 - 65536, pattern(7, 65536));
  }
  const std::string before = home.file("before.img");
  ASSERT_EQ(ztest::run_process("cp", {"--sparse=always", image, before},
                               {.limit = 60s, .merge_output = true})
                .status,
            0);

  Session s(home);
  ASSERT_TRUE(s.ok());
  SEE(s, "Select Controller");
  s.keys({"Enter"});
  SEE(s, "Select SCSI Device For Partition");
  s.keys({"Enter"});
  SEE(s, "│ZIDAZUR│   1024  2218  551");
  SEE(s, "│  DOS  │   0     1023  472");
  // The bar is on the first line, the DOS partition.
  s.keys({"DC"});
  SEE(s, "Delete Partition ?");
  s.keys({"Down"});  // No: nothing happens
  s.keys({"Enter"});
  GONE(s, "Delete Partition ?");
  SEE(s, "│  DOS  │   0     1023  472");
  s.keys({"DC"});
  SEE(s, "Delete Partition ?");
  s.keys({"Enter"});  // Yes
  GONE(s, "│  DOS  │");
  SEE(s, "│ZIDAZUR│   1024  2218  551");

  s.keys({"Escape"});  // the table is written; nothing new to format
  GONE(s, "Logical Disk Info");
  EXPECT_EQ(s.screen().find("New Partition(s) Created"), std::string::npos) << s.screen();
  s.keys({"Escape"});
  GONE(s, "Select SCSI Device");
  LeaveThroughReboot(s);

  // Entry 0 is cleared, entry 1 stays where it was, and every block but
  // block 0 is as it was before the run.
  t = read_table(image);
  ASSERT_EQ(t.entries, (std::vector<TableEntry>{both[1]})) << t.dump;
  const std::string old0 = read_bytes(before, 0, 512), new0 = read_bytes(image, 0, 512);
  EXPECT_EQ(new0.substr(446, 16), std::string(16, '\0'));
  EXPECT_EQ(new0.substr(0, 446), old0.substr(0, 446));
  EXPECT_EQ(new0.substr(462), old0.substr(462));
  EXPECT_EQ(compare_from(before, image, 512), "");
}

}  // namespace
