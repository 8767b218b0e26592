// The screen frame of a run: start-up in colour and monochrome, the end of
// a run, and the REBOOT notice.
#include <gtest/gtest.h>

#include <ctime>

#include "app/app.h"
#include "app/screens.h"
#include "platform/clock.h"
#include "platform/interrupts.h"
#include "platform/process.h"
#include "support/app_picture.h"
#include "support/harness.h"

namespace {

using ztest::Picture;

constexpr std::string_view kTitle = "Corvane Zurar Utility V1.4";
constexpr std::string_view kSelectionLine =
    "         \x11\xC4\xC4\xD9 Select     \x18\x19 UpDown     <F1>  Help       <ESC>  Exit"
    "             ";

struct Palette {
  bool mono;
  uint8_t background;  // fcolor[7] | bcolor[1]
  uint8_t header;      // fcolor[1] | bcolor[7]
  uint8_t menu;        // fcolor[15] | bcolor[1]
  uint8_t alert;       // fcolor[15] | bcolor[4]
};

constexpr Palette kColour{false, 0x17, 0x71, 0x1F, 0x4F};
constexpr Palette kMono{true, 0x07, 0x70, 0x07, 0x07};

class Startup : public ::testing::TestWithParam<Palette> {};

// Without any adapter the frame is drawn, then the fatal error window
// (Part of the messages) stands over it until Esc.
TEST_P(Startup, FrameInColourAndMonochrome) {
  const Palette p = GetParam();
  plat::clock_fix(1993, 1, 5, 9, 5, 7);
  ztest::Harness h({.mono = p.mono});
  h.start();
  ASSERT_TRUE(h.wait_until_waiting()) << h.screen_text();

  Picture want(0xB1, p.background);
  want.fill(1, 1, 78, ' ', p.header).frame(0, 0, 2, 79, p.header).put(1, 2, kTitle, p.header);
  want.put(1, 45, "Tue  Jan 05, 1993 ", p.header).put(1, 65, "09:05:07", p.header);
  // The error window over the frame, its shadow and the rule line on row 24
  // belong to the fatal error; the frame shows around them.
  for (int r = 6; r <= 18; ++r) want.fill(r, 15, 65, ' ', p.alert);
  want.frame(6, 15, 18, 65, p.alert);
  want.column(14, 7, 19, ' ', 0x00).fill(19, 15, 64, ' ', 0x00);
  want.put(9, 20, "ERROR:", p.alert)
      .put(11, 27, " No VEXA Controller Found.", p.alert)
      .put(12, 27, " FATAL ERROR.", p.alert)
      .put(16, 27, "Press ESC to EXIT Zurar Utility ", p.alert);
  want.fill(24, 0, 79, 0xCD, p.header);
  ztest::expect_screen(want);
  plat::clock_unfix();

  // Row 24 held the selection line until the error window saved it.
  EXPECT_EQ(std::string_view(savedhelpline), kSelectionLine);
  EXPECT_EQ(savedattr, p.header);

  // The colours stored in the static records.
  EXPECT_EQ(hdrwin.windowcolor, p.header);
  EXPECT_EQ(hdrwin.bordercolor, p.header);
  for (const menu_t* m : {&ControllerMenu, &DisksMenu, &PartitionMenu, &insertpart}) {
    EXPECT_EQ(m->windowcolor, p.menu);
    EXPECT_EQ(m->bordercolor, p.menu);
    EXPECT_EQ(m->normaltextcolor, p.menu);
    EXPECT_EQ(m->selectedtextcolor, p.header);
  }
  EXPECT_EQ(plat::video_get_mode(), p.mono ? 7 : 3);

  // Esc ends the run: a clean screen and status 0.
  h.keys("Esc");
  ASSERT_TRUE(h.wait_for_end());
  EXPECT_EQ(h.status(), 0);
  ztest::expect_screen(Picture(' ', 0x07));
  EXPECT_TRUE(h.cursor_visible());
}

// The clock in the title bar shows the local date and time.
TEST(Startup, ClockShowsTheLocalTime) {
  plat::clock_unfix();
  std::time_t before = std::time(nullptr);
  ztest::Harness h;
  h.start();
  ASSERT_TRUE(h.wait_until_waiting());
  std::tm now = plat::clock_local_time();
  char date[32], time[16];
  std::strftime(date, sizeof date, "%a  %b %d, %Y ", &now);
  std::strftime(time, sizeof time, "%H:%M", &now);
  EXPECT_EQ(h.text_at(1, 45, 18), date);
  // The time is written at start; it may have moved on by a minute since.
  std::tm start = *std::localtime(&before);
  char start_time[16];
  std::strftime(start_time, sizeof start_time, "%H:%M", &start);
  std::string shown = h.text_at(1, 65, 5);
  EXPECT_TRUE(shown == time || shown == start_time) << shown;
  EXPECT_EQ(h.text_at(1, 67, 1), ":");
  EXPECT_EQ(h.text_at(1, 70, 1), ":");
}

INSTANTIATE_TEST_SUITE_P(Display, Startup, ::testing::Values(kColour, kMono),
                         [](const auto& info) { return info.param.mono ? "Mono" : "Colour"; });

// The REBOOT notice over the frame: its window, its shadow, the key-help
// line naming the key that ends the run, and the end of the run with
// status 2 without reading a key.
TEST(Reboot, NoticeOverTheFrame) {
  plat::video_power_on(false);
  plat::reset_vectors();
  ui_reset_state();
  app_reset_state();
  initcolors();
  setcur(0, 0);
  cputchs(static_cast<char>(0xB1), fcolor[7] | bcolor[1], 2048);
  cputstr(24, 0, std::string(kSelectionLine).c_str(), fcolor[1] | bcolor[7]);
  plat::set_restart_waiter(nullptr);

  int status = -1;
  try {
    Reboot();
  } catch (const plat::ProgramEnd& e) {
    status = e.status;
  }
  EXPECT_EQ(status, plat::kStatusReboot);

  Picture want(0xB1, 0x17);
  for (int r = 12; r <= 21; ++r) want.fill(r, 45, 79, ' ', 0x4F);
  want.frame(12, 45, 21, 79, 0x4F);
  want.put(13, 46, "            REBOOT!           ", 0x4F)
      .put(15, 46, " Disk partition table has been ", 0x4F)
      .put(16, 46, " modified.                     ", 0x4F)
      .put(18, 46, " Press CTRL_ALT_DEL to reboot. ", 0x4F);
  want.column(44, 13, 22, ' ', 0x00).fill(22, 45, 78, ' ', 0x00);
  want.fill(24, 0, 79, ' ', 0x71).put(24, 9, "<CTRL+C>  Exit", 0x71);
  ztest::expect_screen(want);
  ui_reset_state();  // frees the notice's save-under
}

}  // namespace
