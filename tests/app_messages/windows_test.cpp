// The application's modal windows as pictures: the message window, the
// three help screens, the wait window with its busy indicator and both error
// windows. Each is drawn over a patterned screen with a key-help line whose
// attributes vary along the row, so that what it covers, what it gives back
// and the one attribute of the restored row 24 all show.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/screens.h"
#include "controller/controller.h"
#include "platform/process.h"
#include "platform/timer.h"
#include "platform/video.h"
#include "support/app_picture.h"
#include "support/key_queue.h"
#include "support/screen_fixture.h"

namespace {

using ztest::blank_is;
using ztest::frame_is;
using ztest::KeyQueue;
using ztest::row_chars;
using ztest::rule_line_is;
using ztest::shadow_is;
using ztest::text_is;

constexpr uint8_t kAlert = 0x4F;        // bright white on red
constexpr uint8_t kInfo = 0x71;         // blue on light grey
constexpr uint8_t kWait = 0x1F;         // bright white on blue
constexpr uint8_t kHelpLineEnd = 0x5E;  // attribute of column 79 of row 24
const std::string kHelpLine =
    "  F1 help line of the screen underneath, every column its own colour    <row 24>";
// The 80 columns and the terminating NUL make 81, so the loop in SetUp can index kHelpLine from 0
// to 79. A std::string cannot be measured here at compile time, so the literal is repeated and
// both copies must change together.
static_assert(
    sizeof "  F1 help line of the screen underneath, every column its own colour    <row 24>" ==
    81);

// A test draws its window over the screen built in SetUp, checks the picture from a probe while
// the window waits for a key, and calls expect_restored() once the window is gone.
class AppWindows : public ztest::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    app_reset_state();
    ztest::fill_pattern();
    // Columns 0 to 78 get attributes 0x20 to 0x6E and column 79 gets 0x5E, so a restore that takes
    // its single attribute from column 0 or 78 is told apart from one that takes column 79's.
    for (int c = 0; c < 80; ++c) {
      plat::video_set_cursor(24, c);
      plat::video_write_cell(static_cast<uint8_t>(kHelpLine[c]),
                             c == 79 ? kHelpLineEnd : static_cast<uint8_t>(0x20 + c), 1);
    }
    // Taken last, since expect_restored() compares with the finished pattern.
    before_ = plat::video_snapshot();
  }

  // Everything as before the window came up, except that row 24 comes back
  // in the one attribute its column 79 had.
  void expect_restored() {
    const plat::ScreenState now = plat::video_snapshot();
    // Row 24 is left out because its attributes are expected to change. A mismatch ends this
    // helper at the first differing cell, but the calling test runs on.
    for (int r = 0; r < 24; ++r)
      for (int c = 0; c < 80; ++c)
        ASSERT_TRUE(now.cells[r][c] == before_.cells[r][c])
            << "cell (" << r << "," << c << ") not given back";
    EXPECT_TRUE(text_is(24, 0, kHelpLine, kHelpLineEnd));
  }

  plat::ScreenState before_;
};

// ---- message window -----------------------------------------------------

TEST_F(AppWindows, MessageWindowPictureAndKeysUntilEsc) {
  KeyQueue keys;
  int checks = 0;
  auto picture = [&] {
    // Expectations inside a probe that never runs would pass unnoticed; the count of 3 compared
    // below proves that the picture was checked at every stage.
    ++checks;
    EXPECT_TRUE(frame_is(12, 22, 16, 58, kAlert));
    EXPECT_TRUE(blank_is(13, 23, 25, kAlert));
    // The 29 characters fill columns 26 to 54 and leave three blanks on either side of the 35
    // inner columns.
    EXPECT_TRUE(text_is(13, 26, "Four Partitions Already Exist", kAlert));
    EXPECT_TRUE(blank_is(13, 55, 57, kAlert));
    EXPECT_TRUE(blank_is(14, 23, 24, kAlert));
    // This line is not centred: its 23 characters from column 25 leave two blanks on the left and
    // ten on the right.
    EXPECT_TRUE(text_is(14, 25, " Press ESC to continue ", kAlert));
    EXPECT_TRUE(blank_is(14, 48, 57, kAlert));
    EXPECT_TRUE(blank_is(15, 23, 57, kAlert));
    EXPECT_TRUE(shadow_is(12, 22, 16, 58));
    EXPECT_TRUE(rule_line_is(kInfo));
  };
  // Ordinary keys, Enter, F1 and Alt+] (0 then 0x1B, whose scan code is the
  // Esc character code) leave the window up; only Esc takes it down.
  keys.probe(picture).key('a').probe(picture).key(13).ext(0x3B).ext(0x1B).probe(picture).key(27);
  message("Four Partitions Already Exist", " Press ESC to continue ");

  EXPECT_EQ(checks, 3);
  EXPECT_EQ(keys.left(), 0);
  expect_restored();
  EXPECT_FALSE(plat::video_snapshot().cursor_visible());
  // In the window structures x counts rows and y counts columns: tlx is the top row, bry the right
  // column.
  EXPECT_EQ(msgwin.tlx, 12);
  EXPECT_EQ(msgwin.brx, 16);
  EXPECT_EQ(msgwin.tly, 22);
  EXPECT_EQ(msgwin.bry, 58);
}

// ---- help screens ---------------------------------------------------------

struct HelpCase {
  const char* name;
  int (*show)();
  int top, left, bottom, right;
  // A row without an entry is expected blank, except for the footer, which the test adds itself.
  std::vector<std::pair<int, std::string>> lines;  // row, text from column 21
};

const HelpCase kHelpCases[] = {
    {"controllerhelp",
     controllerhelp,
     6,
     20,
     17,
     60,
     {{7, "        Select VEXA Controller"},
      {9, " The VEXA adapters present in the"},
      {10, " system are displayed in the menu."},
      {12, " To select the disk to be partitioned,"},
      {13, " select the adpater on which it is"},
      {14, " connected."}}},
    {"diskshelp",
     diskshelp,
     6,
     20,
     20,
     62,
     {{7, "     Select Disk To Be Partitioned"},
      {9, " The Disk(s) connected to the adpater"},
      {10, " selected are displayed in the menu."},
      {12, " Select a disk to display the disk"},
      {13, " parameters and partition table. A DOS"},
      {14, " partition can be created or deleted."},
      {16, " Use ZIDAZUR type partition for disk"},
      {17, " space above 1024 cylinders."}}},
    {"partitionshelp",
     partitionshelp,
     5,
     20,
     20,
     60,
     {{6, "            Partitioning"},
      {8, " Existing partition table is displayed"},
      {10, "     Use DEL key to delete, INS key to"},
      {11, " create and ENTER to format partition."},
      {12, " You cannot create DOS partition which"},
      {13, " crosses 1024 cylinder."},
      {15, "  Create ZIDAZUR type partition to use"},
      {16, " Disk space beyond 1024 cylinders."}}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HelpCase.
void PrintTo(const HelpCase& hc, std::ostream* os) { *os << hc.name; }

class HelpScreens : public AppWindows, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(HelpScreens, PictureEveryRowAndWindowGivenBack) {
  const HelpCase& hc = GetParam();
  KeyQueue keys;
  bool seen = false;
  keys.probe([&] {
        seen = true;
        EXPECT_TRUE(frame_is(hc.top, hc.left, hc.bottom, hc.right, kInfo));
        // The footer sits just above the bottom frame: row 16 for controllerhelp, row 19 for the
        // other two.
        const int footer = hc.bottom - 1;
        for (int row = hc.top + 1; row < hc.bottom; ++row) {
          // The expected row spans the whole inside of the frame, 39 columns for 20 to 60 and 41
          // for 20 to 62, so pattern left behind a short text fails too.
          std::string want(static_cast<size_t>(hc.right - hc.left - 1), ' ');
          for (const auto& [r, text] : hc.lines)
            if (r == row) want.replace(0, text.size(), text);
          // Column 28 is index 7 of a string that begins at column 21, and 22 is the length of the
          // footer text. This holds while every case has its left edge at 20.
          if (row == footer) want.replace(28 - 21, 22, "Press ESC to Exit Help");
          EXPECT_TRUE(text_is(row, hc.left + 1, want, kInfo)) << "row " << row;
        }
        EXPECT_TRUE(rule_line_is(kInfo));
      })
      .key('q')
      .ext(0x3B)
      .key(27);
  hc.show();

  EXPECT_TRUE(seen);
  // Had 'q' or F1 closed the help, the keys behind it would still be queued.
  EXPECT_EQ(keys.left(), 0);
  expect_restored();
  EXPECT_FALSE(plat::video_snapshot().cursor_visible());
  // These are the loaded edges, whatever the case drew: bottom 17, right 62 or top 5. The help
  // screens share helpwin, so an edge left changed would carry over into the next one.
  EXPECT_EQ(helpwin.tlx, 6);
  EXPECT_EQ(helpwin.tly, 20);
  EXPECT_EQ(helpwin.brx, 20);
  EXPECT_EQ(helpwin.bry, 60);
}

INSTANTIATE_TEST_SUITE_P(AppWindows, HelpScreens, ::testing::ValuesIn(kHelpCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppWindows, HelpScreensInTurnNeverSeeEachOthersEdges) {
  KeyQueue keys;
  // Three Escs close the first three screens, so the probe runs in partitionshelp(). Its row 9 is
  // blank, while both other screens have text there.
  keys.key(27).key(27).key(27).probe([] {
    EXPECT_TRUE(frame_is(5, 20, 20, 60, kInfo));
    EXPECT_EQ(row_chars(9, 21, 59), std::string(39, ' '));
  });
  keys.key(27);
  diskshelp();
  controllerhelp();
  diskshelp();
  partitionshelp();
  expect_restored();
}

// ---- wait window ------------------------------------------------------------

TEST_F(AppWindows, WaitWindowWithBusyIndicatorThenGivenBack) {
  // wait() returns with its window still up and takes no key; waitover() removes it.
  wait();
  EXPECT_TRUE(frame_is(12, 30, 16, 50, kWait));
  // This has to come before the first tick, as the indicator's cell (13, 46) lies within these
  // columns.
  EXPECT_TRUE(blank_is(13, 31, 49, kWait));
  EXPECT_TRUE(text_is(14, 34, " Wait...... ", kWait));
  EXPECT_TRUE(blank_is(15, 31, 49, kWait));
  EXPECT_TRUE(rule_line_is(kInfo));

  // The indicator draws at (13, 46) in the window's colour, a new character
  // every sixth tick; the cursor stays where the program left it.
  plat::video_set_cursor(3, 3);
  std::string seen;
  for (int i = 0; i < 24; ++i) {
    plat::timer_tick();
    const plat::Cell c = plat::video_peek(13, 46);
    // A character is noted when it differs from the one before, so one that stands for six ticks
    // counts once: 24 ticks give four.
    if (c.ch != ' ' && (seen.empty() || seen.back() != static_cast<char>(c.ch)))
      seen += static_cast<char>(c.ch);
    EXPECT_EQ(c.attr, kWait);
  }
  EXPECT_EQ(seen.size(), 4u) << "four indicator characters in 24 ticks";
  int row = 0, col = 0;
  plat::video_get_cursor(&row, &col);
  EXPECT_EQ(row, 3);
  EXPECT_EQ(col, 3);

  waitover();
  expect_restored();
  // Two more indicator periods: one still running would draw into the restored cell (13, 46).
  for (int i = 0; i < 12; ++i) plat::timer_tick();
  expect_restored();
}

// ---- error windows -----------------------------------------------------------

void expect_error_frame() {
  // Both error windows share this frame and call this from their probes, while the window is up.
  EXPECT_TRUE(frame_is(6, 15, 18, 65, kAlert));
  EXPECT_TRUE(shadow_is(6, 15, 18, 65));
  EXPECT_TRUE(rule_line_is(kInfo));
  EXPECT_FALSE(plat::video_snapshot().cursor_visible());
}

TEST_F(AppWindows, NoDiskErrorNamesTheControllerAndTakesAnyWholeKey) {
  // The message shows this index as it is, without adding one.
  CurrentController = 3;
  KeyQueue keys;
  bool seen = false;
  keys.probe([&] {
        seen = true;
        expect_error_frame();
        EXPECT_TRUE(text_is(9, 17, "ERROR:", kAlert));
        EXPECT_TRUE(text_is(11, 19, " No SCSI Disk(s) Found on controller #3", kAlert));
        EXPECT_TRUE(text_is(16, 25, "Press Any key to continue.", kAlert));
        EXPECT_EQ(row_chars(10, 16, 64), std::string(49, ' '));
        EXPECT_EQ(row_chars(13, 16, 64), std::string(49, ' '));
      })
      .ext(0x50);  // Down: both of its codes are taken
  // Code 2 returns to the caller, while code 1 ends the program through plat::ProgramEnd.
  EXPECT_EQ(ErrorExit(2), 0);
  EXPECT_TRUE(seen);
  EXPECT_EQ(keys.left(), 0) << "the scan code of the key must not be left for the menu";
  expect_restored();
}

TEST_F(AppWindows, FatalErrorWaitsForEscThenEndsWithStatusZeroOnAClearScreen) {
  KeyQueue keys;
  bool seen = false;
  keys.probe([&] {
        seen = true;
        expect_error_frame();
        EXPECT_TRUE(text_is(9, 20, "ERROR:", kAlert));
        EXPECT_TRUE(text_is(11, 27, " No VEXA Controller Found.", kAlert));
        EXPECT_TRUE(text_is(12, 27, " FATAL ERROR.", kAlert));
        EXPECT_TRUE(text_is(16, 27, "Press ESC to EXIT Zurar Utility ", kAlert));
      })
      .key(13)
      .key('x')
      .ext(0x1B)
      .key(27);
  // Stays -1 if ErrorExit returns instead of throwing, so the check for 0 fails then.
  int status = -1;
  try {
    ErrorExit(1);
  } catch (const plat::ProgramEnd& end) {
    status = end.status;
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(status, 0);
  // The 0x1B of the extended key must not pass for Esc, or the real Esc would remain queued.
  EXPECT_EQ(keys.left(), 0);
  // Nothing is given back here: all 25 rows must be blank, the help line included. Attributes are
  // not compared.
  const plat::ScreenState s = plat::video_snapshot();
  EXPECT_TRUE(s.cursor_visible());
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) ASSERT_EQ(s.cells[r][c].ch, ' ') << "(" << r << "," << c << ")";
}

}  // namespace
