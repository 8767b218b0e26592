#include "platform/timer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/headless_presenter.h"
#include "platform/interrupts.h"
#include "platform/video.h"
#include "support/proc_stat.h"
#include "support/wait_until.h"

namespace {

using namespace std::chrono_literals;

// Atomic because the handler may run on another thread while the test reads the count.
std::atomic<int> g_ticks{0};
void count_tick() {
  ++g_ticks;
  // Moving the cursor changes the screen, which is why the presenter counts an update for each
  // tick and not just a present.
  plat::video_set_cursor(0, g_ticks.load() % 80);  // "draws"
}

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::reset_vectors();
    plat::video_power_on(false);
    plat::set_presenter(&presenter_);
    g_ticks = 0;
  }
  void TearDown() override {
    plat::timer_stop_thread();
    plat::reset_vectors();
    plat::set_presenter(nullptr);
  }
  plat::HeadlessPresenter presenter_;
};

TEST_F(TimerTest, ManualTickDeliversOnlyWhileAHandlerIsInstalled) {
  // The fixture does not set this count back, so the test looks at the difference.
  unsigned long before = plat::timer_ticks_delivered();
  plat::timer_tick();
  EXPECT_EQ(g_ticks, 0);
  EXPECT_EQ(presenter_.presents(), 0u);
  plat::set_vector(plat::kTimerTickVector, count_tick);
  plat::timer_tick();
  plat::timer_tick();
  EXPECT_EQ(g_ticks, 2);
  EXPECT_EQ(plat::timer_ticks_delivered() - before, 2u);
  // After each delivery the screen is offered to the presenter.
  EXPECT_EQ(presenter_.presents(), 2u);
  EXPECT_EQ(presenter_.updates(), 2u);
  plat::set_vector(plat::kTimerTickVector, nullptr);
  plat::timer_tick();
  EXPECT_EQ(g_ticks, 2);
}

TEST_F(TimerTest, ATickWaitsForTheMainFlowToEnableInterrupts) {
  plat::set_vector(plat::kTimerTickVector, count_tick);
  plat::disable();
  std::atomic<pid_t> ticking{0};
  std::thread t([&] {
    ticking = ::gettid();
    plat::timer_tick();
  });
  // The tick is seen asleep at the gate, not given a window of time.
  ASSERT_TRUE(
      ztest::wait_until([&] { return ticking != 0 && ztest::thread_sleeps_in_futex(ticking); }));
  EXPECT_EQ(g_ticks, 0);
  plat::enable();
  t.join();
  EXPECT_EQ(g_ticks, 1);
}

TEST_F(TimerTest, ThreadTicksUntilStopped) {
  plat::set_vector(plat::kTimerTickVector, count_tick);
  plat::timer_start_thread();
  plat::timer_start_thread();  // a second start changes nothing
  EXPECT_TRUE(ztest::wait_until([] { return g_ticks >= 5; })) << g_ticks;
  plat::timer_stop_thread();
  int after_stop = g_ticks;
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(g_ticks, after_stop);
  plat::timer_stop_thread();  // idempotent
}

}  // namespace

namespace {

// With no handler installed the thread sleeps; installing one, removing it
// and installing it again wakes it each time, and stopping a sleeping
// thread ends it.
TEST_F(TimerTest, ThreadWakesWhenAHandlerIsInstalled) {
  plat::set_vector(plat::kTimerTickVector, nullptr);
  plat::timer_start_thread();
  std::this_thread::sleep_for(100ms);
  for (int round = 0; round < 2; ++round) {
    const int before = g_ticks;
    plat::set_vector(plat::kTimerTickVector, count_tick);
    EXPECT_TRUE(ztest::wait_until([&] { return g_ticks >= before + 3; })) << "round " << round;
    plat::set_vector(plat::kTimerTickVector, nullptr);
    std::this_thread::sleep_for(100ms);
  }
  plat::timer_stop_thread();
}

}  // namespace
