// The yes/no question: its answers for every key that ends it, the bar's
// wrap, what it shows, and the screen it leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menu_support.h"

namespace {

using namespace ztest;
using ztest::attr_at;
using ztest::KeyQueue;
using ztest::row_text;

// Calls yesno with scripted keys and checks that it answers 0x80 for Yes and 0 for No, whichever
// key ended it. Probes read the box while it waits, and the screen from before the call must be
// back afterwards. A refused rectangle and the two functions behind the answers are tested without
// any keys.
class YesNo : public MenuTest {};

// The high digit is the background and the low one the foreground. 0x1F goes in for the three
// ordinary colours and 0x71 for the bar.
constexpr uint8_t kBlueGrey = 0x71, kWhiteBlue = 0x1F;

TEST_F(YesNo, AnswersByKey) {
  const struct {
    const char* what;
    std::vector<int> keys;
    unsigned int answer;
  } cases[] = {
      {"Enter at once is Yes", {kEnter}, 0x80},
      {"Esc is No", {kEsc}, 0},
      {"y is Yes", {'y'}, 0x80},
      {"Y is Yes", {'Y'}, 0x80},
      {"n is No", {'n'}, 0},
      {"N is No", {'N'}, 0},
      {"Down then Enter is No", {kDown, kEnter}, 0},
      {"Down twice wraps to Yes", {kDown, kDown, kEnter}, 0x80},
      {"Up wraps to No", {kUp, kEnter}, 0},
      {"Right is Up, Left is Down", {kRight, kLeft, kEnter}, 0x80},
      {"PgDn and PgUp move the bar", {kPgDn, kEnter}, 0},
      {"other keys do nothing", {'x', '1', ' ', kIns, kDel, kF1, kHome, kEnd, kEnter}, 0x80},
      {"Esc after moving the bar to Yes is still No", {kDown, kDown, kEsc}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KeyQueue q;
    queue_keys(q, c.keys);
    // Neither answer has this value, so a run cut short by ProgramEnd cannot pass as Yes or No.
    unsigned int answer = 0xFFFF;
    try {
      answer = yesno("Delete Partition ?", kWhiteBlue, kWhiteBlue, kWhiteBlue, kBlueGrey, 12, 30,
                     17, 50);
    } catch (const plat::ProgramEnd&) {
      ADD_FAILURE() << "the question asked for more keys than the case gave";
    }
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(q.left(), 0);
    expect_screen_back(before_);
  }
}

TEST_F(YesNo, ShowsTheQuestionAndBothAnswers) {
  KeyQueue q;
  q.probe([] {
    // (30 + 50 - 18) / 2 + 1 = 32: the question in columns 32 to 49.
    EXPECT_EQ(row_text(13, 31, 49), " Create Partition ?");
    EXPECT_EQ(attr_at(13, 32), kWhiteBlue | 0x0F);
    // The answers start on row 12 + 3 and fill columns 30 + 2 to 50 - 2, which makes 17 cells.
    EXPECT_EQ(row_text(15, 32, 48), "Yes              ");
    EXPECT_EQ(row_text(16, 32, 48), "No               ");
    for (int c = 32; c <= 48; ++c) {
      EXPECT_EQ(attr_at(15, c), kBlueGrey) << c;
      EXPECT_EQ(attr_at(16, c), kWhiteBlue) << c;
    }
    EXPECT_EQ(attr_at(15, 31), kWhiteBlue);
    EXPECT_EQ(attr_at(15, 49), kWhiteBlue);
  });
  q.ext(0x50).probe([] {
    EXPECT_EQ(attr_at(15, 32), kWhiteBlue);
    EXPECT_EQ(attr_at(16, 32), kBlueGrey);
  });
  q.key(kEsc);
  EXPECT_EQ(
      yesno("Create Partition ?", kWhiteBlue, kWhiteBlue, kWhiteBlue, kBlueGrey, 12, 30, 17, 50),
      0u);
  expect_screen_back(before_);
}

TEST_F(YesNo, RefusedRectangleShowsNothingAndAnswersNo) {
  const struct {
    // In turn: a right column of 80, a box of only two rows, a top row of -1 and a bottom row of
    // 25. A caller cannot tell these refusals from a No, as both are 0.
    int r1, c1, r2, c2;
  } cases[] = {{10, 34, 15, 80}, {10, 34, 11, 46}, {-1, 34, 15, 46}, {10, 34, 25, 46}};
  for (const auto& c : cases) {
    KeyQueue q;
    EXPECT_EQ(yesno("EXIT?", 0x1F, 0x1F, 0x1F, 0x71, c.r1, c.c1, c.r2, c.c2), 0u);
    EXPECT_TRUE(ztest::same_cells(plat::video_snapshot(), before_));
  }
}

TEST(YesNoEntries, ReturnTheirCodes) {
  // Both are called with a null menu, so their codes must not depend on it. They are nonzero,
  // which ends a menu, and differ from the 0x80 and 0 that yesno's caller receives.
  EXPECT_EQ(yes_select(nullptr, 5), 0x10);
  EXPECT_EQ(no_select(nullptr, 0), 8);
}

}  // namespace
