// Commands that outrun the completion wait. A late completion must never be
// credited to a newer command nor land in a newer mailbox: a block command
// waits for its own (its buffer is the caller's), the command after a
// pass-through request waits for the request's, and an adapter whose
// completion never comes is taken out of use without another mailbox write.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "../controller/on_machine.h"
#include "controller/channel.h"
#include "platform/interrupts.h"
#include "platform/physmem.h"
#include "support/documented_limits.h"

namespace {

using namespace ztest;

using namespace std::chrono_literals;

constexpr int kSlot = 3;
constexpr int kTarget = 2;
constexpr uint32_t kSlowBlock = 1000;
// 0x12345: mailbox byte 7 holds 0x23, the byte a late status would replace.
constexpr uint32_t kPatternBlock = 0x12345;
constexpr uint8_t kSlowStatus = 0x02;  // what the slow command ends with
// How far a slow command's execution time lies from the completion limit,
// either side: a loaded machine's delays in waking the adapter's thread or
// the waiting one stay well within it, so a command meant to be on time is
// never taken for late, nor one meant to be late for on time. (Over the
// limit it stays well within the 6 s more a late command is given.) The
// limits are the documented ones, so a program that waits longer or
// shorter than it says fails here.
constexpr std::chrono::milliseconds kLimitMargin{1500};

// Block buffers of the test's own in the data segment, apart from the
// program's.
uint8_t* Xfer() {
  static uint8_t* const buffer = plat::data_segment_reserve(512).data();
  return buffer;
}
// The known pattern goes out from another buffer than the slow command's,
// which a late block write may still read.
uint8_t* PatternBuffer() {
  static uint8_t* const buffer = plat::data_segment_reserve(512).data();
  return buffer;
}

struct SlowCommand {
  const char* name;
  machine::CommandMatch match;
  std::function<int()> run;
  int late;  // what it gives when its completion (status kSlowStatus) comes late
};

const SlowCommand kSlowCommands[] = {
    {"TEST UNIT READY", machine::CommandMatch::scsi(0x00, kTarget),
     [] { return SCSITestUnitReady(0, kTarget); }, kStatusNoCompletion},
    {"INQUIRY", machine::CommandMatch::scsi(0x12, kTarget),
     [] { return DoSCSIInquiryForDisk(0, kTarget); }, -1},
    {"block read", machine::CommandMatch::block_read(kTarget),
     [] { return ReadDisk(0, kTarget, kSlowBlock, Xfer(), 1); }, kSlowStatus},
    {"block write", machine::CommandMatch::block_write(kTarget),
     [] { return WriteDisk(0, kTarget, kSlowBlock, Xfer(), 1); }, kSlowStatus},
};

class LateCompletion : public OnMachine {
 protected:
  void Open() {
    m().add_adapter(kSlot, Family::v480);
    m().add_disk(kSlot, kTarget, 0x20000);
    InitControllers();
    SetOS(0);
    ASSERT_EQ(SCSITestUnitReady(0, kTarget), 0);
  }
  machine::Adapter& adapter() { return m().adapter(kSlot); }

  int WritePattern() {
    for (int i = 0; i < 512; i++) PatternBuffer()[i] = static_cast<uint8_t>(0xA5 ^ i);
    return WriteDisk(0, kTarget, kPatternBlock, PatternBuffer(), 1);
  }
  // The pattern landed at kPatternBlock and nowhere else but at the slow
  // command's own block.
  void ExpectPatternOnlyWhereMeant() {
    machine::Block got = m().read_block(kSlot, kTarget, kPatternBlock);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), PatternBuffer()));
    for (const ztest::BlockWrite& w : m().writes(kSlot, kTarget))
      EXPECT_TRUE(w.lba == kPatternBlock || w.lba == kSlowBlock)
          << "a write went to block " << w.lba;
  }
};

// {each command} x {execution time just under the completion limit, just
// over it}; the slow command ends with kSlowStatus, the pattern write after
// it with 0.
TEST_F(LateCompletion, EachStatusGoesToItsOwnCommand) {
  const struct {
    const char* name;
    std::chrono::milliseconds time;
    bool late;
  } kTimes[] = {
      {"under the limit", documented::kCompletion - kLimitMargin, false},
      {"over the limit", documented::kCompletion + kLimitMargin, true},
  };
  for (const auto& t : kTimes) {
    for (const SlowCommand& c : kSlowCommands) {
      SCOPED_TRACE(std::string(c.name) + ", " + t.name);
      Fresh();
      Open();
      adapter().set_execution_time(t.time, c.match, 1);
      adapter().inject_status(kSlowStatus, c.match, 1);
      int result = c.run();
      int expected = t.late ? c.late : (c.late == -1 ? -1 : kSlowStatus);
      EXPECT_EQ(result, expected);

      EXPECT_EQ(WritePattern(), 0) << "the next command is credited with its own status";
      ExpectPatternOnlyWhereMeant();
      EXPECT_FALSE(AdapterOutOfUse(0));
      machine::AdapterSnapshot s = adapter().snapshot();
      EXPECT_EQ(s.interrupts_raised, s.acknowledgements) << "every completion was acknowledged";
    }
  }
}

TEST_F(LateCompletion, BlockCommandHoldsItsBufferUntilItEnds) {
  // Late, yet on return the transfer is over: a write carries the bytes it
  // was given, not what the buffer held later, and a read has filled it.
  for (bool write : {true, false}) {
    SCOPED_TRACE(write ? "write" : "read");
    Fresh();
    Open();
    std::memset(Xfer(), 0x11, 512);
    ASSERT_EQ(WriteDisk(0, kTarget, kSlowBlock, Xfer(), 1), 0);
    adapter().set_execution_time(documented::kCompletion + kLimitMargin,
                                 write ? machine::CommandMatch::block_write(kTarget)
                                       : machine::CommandMatch::block_read(kTarget),
                                 1);
    std::memset(Xfer(), write ? 0x22 : 0x00, 512);
    const uint64_t completed = adapter().snapshot().completed;
    EXPECT_EQ(write ? WriteDisk(0, kTarget, kSlowBlock, Xfer(), 1)
                    : ReadDisk(0, kTarget, kSlowBlock, Xfer(), 1),
              0);
    const uint8_t expected = write ? 0x22 : 0x11;
    EXPECT_EQ(Xfer()[0], expected);
    EXPECT_EQ(Xfer()[511], expected);
    // The command had ended when the call returned: nothing is waited for.
    EXPECT_EQ(adapter().snapshot().completed, completed + 1);
    std::memset(Xfer(), 0x33, 512);  // the caller's next use of its buffer
    machine::Block on_disk = m().read_block(kSlot, kTarget, kSlowBlock);
    EXPECT_EQ(on_disk[0], expected);
    EXPECT_EQ(on_disk[511], expected);
  }
}

TEST_F(LateCompletion, CompletionThatNeverComesTakesTheAdapterOutOfUse) {
  // Lost after a pass-through request (found out by the next command) and
  // after a block command (found out by the command itself).
  for (const SlowCommand* lost : {&kSlowCommands[0], &kSlowCommands[2]}) {
    const SlowCommand& c = *lost;
    SCOPED_TRACE(c.name);
    Fresh();
    Open();
    adapter().inject_no_interrupt(c.match, 1);
    const uint64_t picked_before = adapter().snapshot().picked_up;
    int pattern = -1;
    long long ms = MillisecondsOf([&] {
      EXPECT_EQ(c.run(), c.late == -1 ? -1 : kStatusNoCompletion);
      pattern = WritePattern();
    });
    EXPECT_EQ(pattern, kStatusOutOfUse);
    const long long documented_ms = (documented::kCompletion + documented::kLateCompletion).count();
    EXPECT_GE(ms, documented_ms - 100) << "the late completion was waited for";
    EXPECT_LE(ms, documented_ms + 3000);
    EXPECT_TRUE(AdapterOutOfUse(0));
    EXPECT_FALSE(AdapterOutOfUse(1));
    // Nothing reached the adapter after the lost command, and nothing does
    // later, however the adapter is used.
    machine::AdapterSnapshot before = adapter().snapshot();
    EXPECT_EQ(before.picked_up, picked_before + 1) << "only the lost command";
    ms = MillisecondsOf([&] {
      EXPECT_EQ(SCSITestUnitReady(0, kTarget), kStatusOutOfUse);
      EXPECT_EQ(DoSCSIInquiryForDisk(0, kTarget), -1);
      EXPECT_EQ(ReadDiskCapacity(0, kTarget), 0u);
      EXPECT_EQ(ReadDisk(0, kTarget, 5, Xfer(), 1), kStatusOutOfUse);
      RestoreOS(0);
      SetOS(0);
      LocateDisks(0);
    });
    EXPECT_LE(ms, 1000) << "an adapter out of use is not waited for again";
    EXPECT_EQ(Controllers[0].NumberOfDisks, 0);
    machine::AdapterSnapshot now = adapter().snapshot();
    EXPECT_EQ(now.mailbox, before.mailbox);
    EXPECT_EQ(now.picked_up, before.picked_up);
    EXPECT_TRUE(m().writes(kSlot, kTarget).empty());
    for (int v = 0; v < 256; v++)
      EXPECT_NE(plat::get_vector(static_cast<uint8_t>(v)), &v480_isr) << v;
  }
}

TEST_F(LateCompletion, ClosingTheAdapterWaitsForTheLateCompletion) {
  // The handler stays until the late completion is in, so the interrupt is
  // acknowledged at the adapter and never reaches the vector put back.
  Open();
  adapter().set_execution_time(documented::kCompletion + kLimitMargin,
                               machine::CommandMatch::scsi(0x00, kTarget), 1);
  EXPECT_EQ(SCSITestUnitReady(0, kTarget), kStatusNoCompletion);
  machine::AdapterSnapshot before = adapter().snapshot();
  EXPECT_EQ(before.acknowledgements, before.interrupts_raised);
  RestoreOS(0);
  machine::AdapterSnapshot after = adapter().snapshot();
  EXPECT_EQ(after.interrupts_raised, before.interrupts_raised + 1);
  EXPECT_EQ(after.acknowledgements, after.interrupts_raised);
  EXPECT_FALSE(after.interrupt_pending);
  EXPECT_FALSE(AdapterOutOfUse(0));
  EXPECT_EQ(plat::get_vector(0x73), nullptr);
  // Opened again, the adapter works.
  SetOS(0);
  EXPECT_EQ(WritePattern(), 0);
  ExpectPatternOnlyWhereMeant();
}

}  // namespace
