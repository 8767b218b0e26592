#include "platform/script_keys.h"

#include <gtest/gtest.h>

#include "platform/process.h"

namespace {

using namespace std::chrono_literals;

std::vector<plat::ScriptStep> parse(const char* text) {
  std::string error;
  auto steps = plat::parse_key_script(text, error);
  EXPECT_TRUE(steps) << error;
  return steps ? *steps : std::vector<plat::ScriptStep>{};
}

int end_status(plat::KeySource& k, bool blocking) {
  try {
    if (blocking)
      k.read_key();
    else
      k.key_waiting(20ms);
  } catch (const plat::ProgramEnd& e) {
    return e.status;
  }
  return -1;
}

TEST(ScriptKeys, DeliversCodesAndSnapshotsAtScreenSteps) {
  int snapshots = 0;
  plat::ScriptKeySource k(parse("Enter F1 Screen \"ab\" Screen Screen"), [&] { ++snapshots; });
  EXPECT_TRUE(k.key_waiting(20ms));
  EXPECT_EQ(k.read_key(), 13);
  EXPECT_EQ(k.read_key(), 0);
  EXPECT_EQ(k.read_key(), 0x3B);
  EXPECT_EQ(snapshots, 0);
  EXPECT_TRUE(k.key_waiting(20ms));  // reaching "a" passes the first Screen
  EXPECT_EQ(snapshots, 1);
  EXPECT_EQ(k.read_key(), 'a');
  EXPECT_EQ(k.read_key(), 'b');
  EXPECT_EQ(snapshots, 1);
  // Out of keys: both Screen steps, then the snapshot of the end, status 3.
  EXPECT_EQ(end_status(k, false), plat::kStatusKeysExhausted);
  EXPECT_EQ(snapshots, 4);
}

TEST(ScriptKeys, BlockingReadEndsTheRunWhenTheScriptIsUsedUp) {
  int snapshots = 0;
  plat::ScriptKeySource k(parse("Esc"), [&] { ++snapshots; });
  EXPECT_EQ(k.read_key(), 27);
  EXPECT_EQ(end_status(k, true), plat::kStatusKeysExhausted);
  EXPECT_EQ(snapshots, 1);
}

TEST(ScriptKeys, WaitHoldsTheNextKeyWhileTheProgramPolls) {
  plat::ScriptKeySource k(parse("Wait Enter"), nullptr);
  auto begin = std::chrono::steady_clock::now();
  int no_answers = 0;
  while (!k.key_waiting(20ms)) ++no_answers;
  auto waited = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(no_answers, 2);
  EXPECT_GE(waited, plat::kScriptWait - 5ms);
  EXPECT_EQ(k.read_key(), 13);
}

// A poll that may wait longer than one Wait step still comes back without a
// key before the run of Waits is over, so the program's loop (the clock)
// runs between polls.
TEST(ScriptKeys, OnePollNeverPassesAllTheWaitsAhead) {
  // Polls of a Wait and a quarter each, over three Waits: the first ends in
  // the second Wait, the next in the third, the last reaches the key.
  plat::ScriptKeySource k(parse("Wait Wait Wait Enter"), nullptr);
  const auto poll = plat::kScriptWait + plat::kScriptWait / 4;
  int no_answers = 0;
  while (!k.key_waiting(poll)) ++no_answers;
  EXPECT_GE(no_answers, 2);
  EXPECT_EQ(k.read_key(), 13);
}

TEST(ScriptKeys, BlockingReadSitsOutAWait) {
  plat::ScriptKeySource k(parse("Wait Wait \"x\""), nullptr);
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(k.read_key(), 'x');
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 2 * plat::kScriptWait - 10ms);
}

}  // namespace
