// The busy indicator driven by timer ticks: its sequence, the state carried
// between runs, the hook it saves and puts back, and the cursor it restores.
//
// The tests with a ticking thread also run under ThreadSanitizer:
//   ./scripts/build build/tsan -DCMAKE_BUILD_TYPE=Debug -DZURAR_TSAN=ON
//   build/tsan/tests/test_ui_clock
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/interrupts.h"
#include "platform/timer.h"
#include "support/screen_fixture.h"
#include "ui/ui.h"

namespace {

using ztest::attr_at;
using ztest::char_at;

constexpr int kRow = 13, kCol = 46;
constexpr uint8_t kBar = 0xB3, kBack = 0x5C, kDash = 0xC4, kSlash = 0x2F;

std::atomic<int> g_other_ticks{0};
void other_hook() { ++g_other_ticks; }

class Indicator : public ztest::ScreenTest {
 protected:
  void SetUp() override {
    plat::reset_vectors();
    ScreenTest::SetUp();
    g_other_ticks = 0;
  }
  void TearDown() override {
    plat::timer_stop_thread();
    plat::reset_vectors();
  }
  // Ticks n times; returns the indicator cell's character after each tick.
  std::string tick(int n, int row = kRow, int col = kCol) {
    std::string seen;
    for (int i = 0; i < n; ++i) {
      plat::timer_tick();
      seen += static_cast<char>(char_at(row, col));
    }
    return seen;
  }
  static std::string cells(std::initializer_list<uint8_t> chars) {
    std::string s;
    for (uint8_t c : chars) s += static_cast<char>(c);
    return s;
  }
};

TEST_F(Indicator, AdvancesOnEverySixthTick) {
  SetTimerISR(kRow, kCol, 0x4F);
  EXPECT_EQ(tick(5), std::string(5, ' '));
  EXPECT_EQ(tick(1), cells({kBar}));
  EXPECT_EQ(attr_at(kRow, kCol), 0x4F);
  std::string every_sixth;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(tick(5),
              std::string(5, every_sixth.empty() ? static_cast<char>(kBar) : every_sixth.back()));
    every_sixth += tick(1);
  }
  EXPECT_EQ(every_sixth, cells({kBack, kDash, kSlash, kBar}));
  RestoreTimerISR();
}

TEST_F(Indicator, CharacterAndCounterCarryOverAStopAndStart) {
  SetTimerISR(kRow, kCol, 0x1F);
  tick(12);  // │ then \ drawn
  EXPECT_EQ(curch, 2);
  tick(3);  // counter now at 3
  RestoreTimerISR();
  tick(10);                               // no hook: nothing moves
  EXPECT_EQ(char_at(kRow, kCol), kBack);  // the last character stays
  EXPECT_EQ(TickCounter, 3);

  SetTimerISR(20, 5, 0x2E);
  EXPECT_EQ(tick(3, 20, 5), std::string(2, ' ') + static_cast<char>(kDash))
      << "first draw after 3 ticks";
  EXPECT_EQ(attr_at(20, 5), 0x2E);
  RestoreTimerISR();
}

TEST_F(Indicator, PutsTheCursorBackAndLeavesItsShape) {
  SetTimerISR(kRow, kCol, 0x1F);
  cur_on_off(1);
  setcur(4, 70);
  tick(6);
  ASSERT_EQ(char_at(kRow, kCol), kBar);
  const auto s = plat::video_snapshot();
  EXPECT_EQ(s.cursor_row, 4);
  EXPECT_EQ(s.cursor_col, 70);
  EXPECT_EQ(s.cursor_start, 0x06);
  EXPECT_EQ(s.cursor_end, 0x07);
  RestoreTimerISR();

  // Drawn with the cursor flag, the step hides the cursor and shows it again.
  cur_on_off(0);
  movingline(2, 2, 0x07, 1);
  EXPECT_TRUE(plat::video_cursor_visible());
  EXPECT_EQ(char_at(2, 2), kBack);
  EXPECT_EQ(plat::video_snapshot().cursor_row, 4);
}

TEST_F(Indicator, StopPutsBackTheHookFoundAtStart) {
  plat::set_vector(plat::kTimerTickVector, other_hook);
  SetTimerISR(kRow, kCol, 0x1F);
  SetTimerISR(kRow, kCol + 1, 0x1F);  // a second start moves the indicator only
  tick(6);
  EXPECT_EQ(g_other_ticks, 0);  // not chained
  EXPECT_EQ(char_at(kRow, kCol + 1), kBar);
  RestoreTimerISR();
  EXPECT_EQ(plat::get_vector(plat::kTimerTickVector), other_hook);
  tick(2);
  EXPECT_EQ(g_other_ticks, 2);
  RestoreTimerISR();  // not running: the other hook stays
  EXPECT_EQ(plat::get_vector(plat::kTimerTickVector), other_hook);
}

TEST_F(Indicator, ResetGoesBackToTheLoadTimeState) {
  SetTimerISR(kRow, kCol, 0x1F);
  tick(8);
  RestoreTimerISR();
  ui_reset_state();
  EXPECT_EQ(curch, 0);
  EXPECT_EQ(TickCounter, 0);
  EXPECT_EQ(SavedTimerVector.load(), nullptr);
}

// The main flow writes cells while ticks arrive from another thread. The
// indicator moves the cursor away and back between the main flow's cursor
// placement and its write; no write of the main flow may be lost or land in
// the indicator's cell. Every pass writes a new character, placing and
// writing each cell as the toolkit does, and is checked before the next.
void write_while_ticking(int passes) {
  for (int pass = 0; pass < passes; ++pass) {
    const char ch = static_cast<char>('A' + pass % 26);
    const uint8_t attr = static_cast<uint8_t>(0x10 + pass % 7);
    for (int r = 3; r <= 23; ++r)
      for (int c = 0; c < 80; ++c) {
        setcur(r, c);
        cputch(ch, attr);
      }
    const auto s = plat::video_snapshot();
    for (int r = 3; r <= 23; ++r)
      for (int c = 0; c < 80; ++c)
        ASSERT_EQ(s.cells[r][c], (plat::Cell{static_cast<uint8_t>(ch), attr}))
            << "pass " << pass << " cell " << r << "," << c;
  }
}

TEST_F(Indicator, FastTicksNeverDisturbTheMainFlowsOutput) {
  SetTimerISR(1, 40, 0x4F);
  std::atomic<bool> stop{false};
  std::thread ticker([&] {
    while (!stop) {
      TickCounter = 5;  // every tick draws
      plat::timer_tick();
    }
  });
  write_while_ticking(400);
  stop = true;
  ticker.join();
  RestoreTimerISR();
  EXPECT_GT(plat::timer_ticks_delivered(), 0u);
  const uint8_t shown = char_at(1, 40);
  EXPECT_TRUE(shown == kBar || shown == kBack || shown == kDash || shown == kSlash) << int{shown};
}

TEST_F(Indicator, RealTimerThreadDrawsBesideTheMainFlow) {
  const unsigned long first = plat::timer_ticks_delivered();
  SetTimerISR(1, 40, 0x4F);
  plat::timer_start_thread();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Keep writing until the indicator has moved three times (about a second).
  while (plat::timer_ticks_delivered() - first < 18 &&
         std::chrono::steady_clock::now() < deadline) {
    write_while_ticking(1);
    if (HasFatalFailure()) break;
  }
  RestoreTimerISR();
  plat::timer_stop_thread();
  // Every tick the hook took is accounted for: one step per six ticks.
  const unsigned long ticks = plat::timer_ticks_delivered() - first;
  EXPECT_GE(ticks, 18u);
  EXPECT_EQ(TickCounter, ticks % 6);
  EXPECT_EQ(curch, (ticks / 6) % 4);
  EXPECT_EQ(char_at(1, 40), static_cast<uint8_t>(arr[(curch + 3) % 4]));
}

}  // namespace
