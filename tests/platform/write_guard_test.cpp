/*
 * Checks that hold_writes waits for a write in progress and then keeps new ones from starting
 * until resume_writes. A promise keeps the first write open for as long as the test needs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/process.h"

namespace {

using namespace std::chrono_literals;

TEST(WriteGuard, HoldingWaitsForTheWriteInProgressAndStopsNewOnes) {
  std::promise<void> release_write;
  std::atomic<bool> in_write{false};
  std::thread writer([&] {
    plat::WriteGuard g;
    in_write = true;
    release_write.get_future().wait();
  });
  while (!in_write) std::this_thread::sleep_for(1ms);

  auto held = std::async(std::launch::async, [] { plat::hold_writes(); });
  EXPECT_EQ(held.wait_for(100ms), std::future_status::timeout);  // the write is not torn
  release_write.set_value();
  writer.join();
  EXPECT_EQ(held.wait_for(5s), std::future_status::ready);

  std::atomic<bool> second_started{false};
  std::thread second([&] {
    plat::WriteGuard g;
    second_started = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(second_started);  // no write starts once writes are held
  // The hold was taken on another thread, which shows that it need not be released by the thread
  // that took it.
  plat::resume_writes();
  second.join();
  EXPECT_TRUE(second_started);
}

}  // namespace
