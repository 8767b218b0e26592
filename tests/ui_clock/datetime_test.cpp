// The title bar clock against a fixed moment.
#include <gtest/gtest.h>

#include <cctype>

#include "platform/clock.h"
#include "support/screen_fixture.h"

namespace {

using ztest::attr_at;
using ztest::row_text;

// Each test draws the date and time into row 1 and reads the cells back, either at a moment set
// with clock_fix or from the running clock. TearDown unfixes the clock so that a set moment can't
// leak into the next test.
class Clock : public ztest::ScreenTest {
 protected:
  void TearDown() override { plat::clock_unfix(); }
};

TEST_F(Clock, DateAndTimeTexts) {
  struct Case {
    int y, mo, d, h, mi, s;
    const char* date;
    const char* time;
  };
  const Case cases[] = {
      {1993, 1, 5, 9, 5, 7, "Tue  Jan 05, 1993 ", "09:05:07"},
      {2000, 2, 29, 0, 0, 0, "Tue  Feb 29, 2000 ", "00:00:00"},
      {2099, 12, 31, 23, 59, 59, "Thu  Dec 31, 2099 ", "23:59:59"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    plat::clock_fix(c.y, c.mo, c.d, c.h, c.mi, c.s);
    EXPECT_EQ(DispDate(fcolor[1], bcolor[7]), 0);
    EXPECT_EQ(DispTime(fcolor[1], bcolor[7]), 0);
    // The date's 18 characters fill columns 45 to 62; reading 44 to 63 also catches a write one
    // cell outside them.
    EXPECT_EQ(row_text(1, 44, 63), std::string(" ") + c.date + " ");
    EXPECT_EQ(row_text(1, 64, 73), std::string(" ") + c.time + " ");
    for (int col = 45; col <= 62; ++col) EXPECT_EQ(attr_at(1, col), 0x71) << col;
    for (int col = 65; col <= 72; ++col) EXPECT_EQ(attr_at(1, col), 0x71) << col;
  }
}

TEST_F(Clock, MonochromeClockIsReverse) {
  // The same colour indices that gave 0x71 must now give 0x70.
  power_on(true);
  initcolors();
  plat::clock_fix(1993, 1, 5, 9, 5, 7);
  DispTime(fcolor[1], bcolor[7]);
  EXPECT_EQ(attr_at(1, 65), 0x70);
}

TEST_F(Clock, TheRealClockGivesATimeOfDay) {
  DispTime(fcolor[1], bcolor[7]);
  const std::string t = row_text(1, 65, 72);
  // The cast matters because isdigit is undefined for negative char values.
  for (int i : {0, 1, 3, 4, 6, 7}) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(t[i]))) << t;
  EXPECT_EQ(t[2], ':');
  EXPECT_EQ(t[5], ':');
  EXPECT_LE(std::stoi(t.substr(0, 2)), 23);
  DispDate(fcolor[1], bcolor[7]);
  // With an unknown date only the layout is checked: the weekday takes 45 to 47, then two blanks.
  EXPECT_EQ(row_text(1, 48, 49), "  ");
  EXPECT_EQ(row_text(1, 62, 62), " ");
}

}  // namespace
