#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/process.h"
#include "support/proc_stat.h"
#include "support/wait_until.h"

namespace {

using namespace std::chrono_literals;

// Each wait below ends when the waiting thread is seen asleep at the guard
// (in a futex wait), not after a window of time.
TEST(WriteGuard, HoldingWaitsForTheWriteInProgressAndStopsNewOnes) {
  std::promise<void> release_write;
  std::atomic<bool> in_write{false};
  std::thread writer([&] {
    plat::WriteGuard g;
    in_write = true;
    release_write.get_future().wait();
  });
  ASSERT_TRUE(ztest::wait_until([&] { return in_write.load(); }));

  std::atomic<pid_t> holder{0};
  std::atomic<bool> held{false};
  std::thread hold([&] {
    holder = ::gettid();
    plat::hold_writes();
    held = true;
  });
  ASSERT_TRUE(
      ztest::wait_until([&] { return holder != 0 && ztest::thread_sleeps_in_futex(holder); }));
  EXPECT_FALSE(held);  // the write is not torn
  release_write.set_value();
  writer.join();
  hold.join();
  EXPECT_TRUE(held);

  std::atomic<pid_t> second_tid{0};
  std::atomic<bool> second_started{false};
  std::thread second([&] {
    second_tid = ::gettid();
    plat::WriteGuard g;
    second_started = true;
  });
  ASSERT_TRUE(ztest::wait_until(
      [&] { return second_tid != 0 && ztest::thread_sleeps_in_futex(second_tid); }));
  EXPECT_FALSE(second_started);  // no write starts once writes are held
  plat::resume_writes();
  second.join();
  EXPECT_TRUE(second_started);
}

}  // namespace
