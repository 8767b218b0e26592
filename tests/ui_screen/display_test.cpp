// Colour against monochrome: the video mode, the colour tables and the
// cursor shape.
#include <gtest/gtest.h>

#include <set>

#include "support/screen_fixture.h"

namespace {

using ztest::ScreenTest;

// Compares a colour display with a monochrome one, which power_on(true) selects. The display type
// decides the reported mode, the cursor shape and what initcolors makes of fcolor and bcolor, the
// tables whose entries are ORed into an attribute. Each test has to choose the display before
// calling initcolors or cur_on_off.
class Display : public ScreenTest {};

TEST_F(Display, ModeTellsMonochromeFromColour) {
  EXPECT_EQ(isitmono(), 0);
  EXPECT_EQ(getvideomode(), 3);
  power_on(true);
  EXPECT_EQ(isitmono(), 1);
  EXPECT_EQ(getvideomode(), 7);
  videomode(3);
  EXPECT_EQ(isitmono(), 0);  // asked afresh on every call
}

TEST_F(Display, VideomodeClearsTheScreen) {
  cputstr(4, 4, "text", 0x4F);
  // The mode is already 3, and setting it again still clears the screen.
  videomode(3);
  EXPECT_EQ(ztest::row_text(4, 4, 7), "    ");
  EXPECT_EQ(ztest::attr_at(4, 4), 0x07);
}

TEST_F(Display, ColourTablesStayAsLoadedOnAColourDisplay) {
  initcolors();
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(fcolor[i], i);
    // Backgrounds above 7 are held at 0x70, so the blink bit 0x80 is never set.
    EXPECT_EQ(bcolor[i], i < 8 ? i << 4 : 0x70) << i;
  }
  EXPECT_EQ(fcolor[15] | bcolor[1], 0x1F);
  EXPECT_EQ(fcolor[1] | bcolor[7], 0x71);
}

TEST_F(Display, MonochromePaletteHasFourAttributes) {
  power_on(true);
  initcolors();
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(fcolor[i], i < 7 ? 0x00 : 0x07) << i;
    EXPECT_EQ(bcolor[i], i < 7 ? 0x00 : 0x70) << i;
  }
  std::set<int> attrs;
  for (int f = 0; f < 16; ++f)
    for (int b = 0; b < 16; ++b) attrs.insert(fcolor[f] | bcolor[b]);
  // Foregrounds are 0x00 or 0x07 and backgrounds 0x00 or 0x70, which leaves four combinations.
  EXPECT_EQ(attrs, (std::set<int>{0x00, 0x07, 0x70, 0x77}));
  EXPECT_EQ(fcolor[15] | bcolor[1], 0x07);  // menus
  EXPECT_EQ(fcolor[1] | bcolor[7], 0x70);   // bars, title, clock
  EXPECT_EQ(fcolor[15] | bcolor[4], 0x07);  // alerts
}

TEST_F(Display, ResetBringsTheLoadedTablesBack) {
  power_on(true);
  initcolors();
  // The display is still monochrome here; the reset restores the tables regardless of it.
  ui_reset_state();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(fcolor[i], i);
  EXPECT_EQ(bcolor[9], 0x70);
  EXPECT_EQ(bcolor[4], 0x40);
}

TEST_F(Display, CursorShapeFollowsTheDisplay) {
  struct Case {
    bool mono;
    uint8_t start, end;
  };
  for (Case c : {Case{false, 0x06, 0x07}, Case{true, 0x0B, 0x0C}}) {
    power_on(c.mono);
    uint8_t start = 0, end = 0;
    cur_on_off(0);
    plat::video_get_cursor_shape(&start, &end);
    EXPECT_EQ(start, 0xFF);
    EXPECT_EQ(end, 0xFF);
    EXPECT_FALSE(plat::video_cursor_visible());
    // Hiding overwrote the shape with 0xFF, so showing the cursor must choose the lines for the
    // display again.
    cur_on_off(1);
    plat::video_get_cursor_shape(&start, &end);
    EXPECT_EQ(start, c.start) << c.mono;
    EXPECT_EQ(end, c.end) << c.mono;
    EXPECT_TRUE(plat::video_cursor_visible());
  }
}

}  // namespace
