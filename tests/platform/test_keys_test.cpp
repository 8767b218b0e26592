// The test keyboard of the in-process harness, driven through the
// platform's console calls as the program would.
#include "support/test_keys.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/keyboard.h"
#include "platform/process.h"
#include "support/wait_until.h"

namespace {

using namespace std::chrono_literals;

// Puts a new keyboard behind the console calls for each test, so no queued key carries over.
// TearDown runs before keys_ is destroyed, which keeps the platform from holding a dangling
// pointer.
class TestKeysTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::set_key_source(&keys_); }
  void TearDown() override { plat::set_key_source(nullptr); }
  ztest::TestKeySource keys_;
};

TEST_F(TestKeysTest, WaitingMeansAskedWithNothingQueued) {
  const uint8_t f1[] = {0, 0x3B};
  keys_.push(f1);
  EXPECT_FALSE(keys_.wait_until_waiting(0ms));  // nobody has asked yet (no reader runs)
  auto reader = std::async(std::launch::async, [] {
    int a = plat::getch();
    int b = plat::getch();
    int c = plat::getch();  // blocks: nothing queued
    return a * 0x10000 + b * 0x100 + c;
  });
  ASSERT_TRUE(keys_.wait_until_waiting(ztest::kMustCome));
  const uint8_t esc[] = {27};
  keys_.push(esc);
  EXPECT_EQ(reader.get(), 0x003B1B);
}

TEST_F(TestKeysTest, PollingSeesQueuedKeysAndIdlesOtherwise) {
  EXPECT_EQ(plat::kbhit(), 0);
  EXPECT_TRUE(keys_.wait_until_waiting(ztest::kMustCome));
  const uint8_t enter[] = {13};
  keys_.push(enter);
  EXPECT_FALSE(keys_.wait_until_waiting(0ms));  // a key is queued again
  EXPECT_EQ(plat::kbhit(), 1);
  EXPECT_EQ(plat::getch(), 13);
}

TEST_F(TestKeysTest, ClosingEndsAReaderThatIsBlocked) {
  auto reader = std::async(std::launch::async, [] {
    try {
      plat::getch();
    } catch (const plat::ProgramEnd& e) {
      return e.status;
    }
    return -100;
  });
  ASSERT_TRUE(keys_.wait_until_waiting(ztest::kMustCome));
  keys_.close(42);
  EXPECT_EQ(reader.get(), 42);
  keys_.run_ended();
  EXPECT_FALSE(keys_.wait_until_waiting(0ms));  // the run has ended
}

}  // namespace
