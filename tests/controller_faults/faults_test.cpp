// Faults injected into emulated adapters and disks: every command ends
// within its time limit with a failure status, leaves the mailbox free, and
// the next command after the fault has gone works again.
#include <cctype>
#include <functional>
#include <ostream>
#include <string>

#include "../controller/on_machine.h"
#include "controller/channel.h"
#include "platform/physmem.h"
#include "support/documented_limits.h"

namespace {

using namespace ztest;

using namespace std::chrono_literals;

constexpr int kSlot = 3;
constexpr int kTarget = 2;
// What the scheduler may add to a limit on a busy machine.
constexpr long long kSlackMs = 3000;

struct Command {
  const char* name;
  std::function<int()> run;
  int failed_value;    // what the command gives for a channel failure, or -2: its status
  bool block = false;  // a block command: waits for a late completion itself
};

// A block buffer of the test's own in the data segment, apart from the
// program's.
uint8_t* Buffer() {
  static uint8_t* const buffer = plat::data_segment_reserve(512).data();
  return buffer;
}

const Command kCommands[] = {
    {"TEST UNIT READY", [] { return SCSITestUnitReady(0, kTarget); }, -2},
    {"INQUIRY", [] { return DoSCSIInquiryForDisk(0, kTarget); }, -1},
    {"READ CAPACITY", [] { return static_cast<int>(ReadDiskCapacity(0, kTarget)); }, 0},
    {"block read", [] { return ReadDisk(0, kTarget, 1000, Buffer(), 1); }, -2, true},
    {"block write", [] { return WriteDisk(0, kTarget, 1000, Buffer(), 1); }, -2, true},
};

struct Fault {
  const char* name;
  void (*inject)(machine::Adapter&);
  std::chrono::milliseconds limit;  // as documented; the semaphore's is the program's own
  int status;                       // what a command that gives its status gives
  bool carried_out;                 // the adapter still carries the command out
  bool mailbox_taken;               // the command reached the mailbox
  // The adapter cannot be told from one still running the command, so it is
  // taken out of use (late_completion_test) rather than used again.
  bool lost_for_good = false;
};

const Fault kFaults[] = {
    {"no pick-up", [](machine::Adapter& a) { a.inject_no_pickup(); }, documented::kPickUp,
     kStatusNotPickedUp, false, true},
    {"no interrupt", [](machine::Adapter& a) { a.inject_no_interrupt(); }, documented::kCompletion,
     kStatusNoCompletion, true, true, true},
    {"semaphore refused", [](machine::Adapter& a) { a.inject_semaphore_refused(); },
     std::chrono::milliseconds(kSemaphoreLimitMs), kStatusMailBoxRefused, false, false},
    {"error status", [](machine::Adapter& a) { a.inject_status(0x02); }, 0ms, 0x02, false, true},
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class Faults : public OnMachine {
 protected:
  void Open() {
    m().add_adapter(kSlot, Family::v480);
    m().add_disk(kSlot, kTarget, 0x100000);
    InitControllers();
    SetOS(0);
    ASSERT_EQ(SCSITestUnitReady(0, kTarget), 0);
  }
};

class EveryCommand : public Faults, public ::testing::WithParamInterface<Fault> {};

TEST_P(EveryCommand, EndsWithinItsLimitAsAFailure) {
  const Fault& f = GetParam();
  for (const Command& c : kCommands) {
    SCOPED_TRACE(c.name);
    Fresh();
    Open();
    machine::Adapter& a = m().adapter(kSlot);
    int good = c.run();
    machine::AdapterSnapshot before = a.snapshot();
    size_t writes_before = m().writes(kSlot, kTarget).size();
    f.inject(a);

    int result = 0;
    long long ms = MillisecondsOf([&] { result = c.run(); });
    EXPECT_EQ(result, c.failed_value == -2 ? f.status : c.failed_value);
    const long long limit =
        (f.limit + (c.block && f.lost_for_good ? documented::kLateCompletion : 0ms)).count();
    EXPECT_LE(ms, limit + kSlackMs);
    // Not given up before the time it is given, either.
    EXPECT_GE(ms, limit - 100);
    machine::AdapterSnapshot after = a.snapshot();
    EXPECT_FALSE(after.semaphore_held);
    if (!f.mailbox_taken) {
      EXPECT_EQ(after.mailbox, before.mailbox);
    }
    if (!f.carried_out) {
      EXPECT_EQ(m().writes(kSlot, kTarget).size(), writes_before);
    }

    a.clear_faults();
    if (!f.lost_for_good) {
      EXPECT_EQ(c.run(), good) << "after the fault";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, EveryCommand, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                           std::string n;
                           for (const char* p = info.param.name; *p; p++)
                             if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
                           return n;
                         });

TEST_F(Faults, RefusedSemaphoreLeavesTheMailboxAlone) {
  Open();
  machine::Adapter& a = m().adapter(kSlot);
  std::array<uint8_t, 16> before = a.snapshot().mailbox;
  a.inject_semaphore_refused();
  EXPECT_EQ(WriteDisk(0, kTarget, 5, Buffer(), 1), kStatusMailBoxRefused);
  EXPECT_EQ(PollPassThru(0, kTarget, 0, 6, CDB, 0, 0), kStatusMailBoxRefused);
  EXPECT_EQ(a.snapshot().mailbox, before);
  EXPECT_TRUE(m().writes(kSlot, kTarget).empty());
}

TEST_F(Faults, IoErrorAtABlock) {
  Open();
  m().disk(kSlot, kTarget).inject_io_error(77);
  EXPECT_EQ(ReadDisk(0, kTarget, 77, Buffer(), 1), machine::kStatusCheckCondition);
  EXPECT_EQ(WriteDisk(0, kTarget, 77, Buffer(), 1), machine::kStatusCheckCondition);
  EXPECT_EQ(WriteDisk(0, kTarget, 78, Buffer(), 1), 0);
  auto writes = m().writes(kSlot, kTarget);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].lba, 78u);
}

// A pick-up half a second late still works; one two seconds late fails.
TEST_F(Faults, SlowPickUpWithinTheLimitStillWorks) {
  Open();
  m().adapter(kSlot).set_pickup_latency(documented::kPickUp / 2);
  EXPECT_EQ(DoSCSIInquiryForDisk(0, kTarget), 0);
  EXPECT_EQ(WriteDisk(0, kTarget, 9, Buffer(), 1), 0);
}

TEST_F(Faults, PickUpLaterThanTheLimitFails) {
  Open();
  m().adapter(kSlot).set_pickup_latency(documented::kPickUp * 2);
  EXPECT_EQ(WriteDisk(0, kTarget, 9, Buffer(), 1), kStatusNotPickedUp);
}

TEST_F(Faults, ScanSkipsTheTargetThatFails) {
  m().add_adapter(kSlot, Family::v350);
  for (int t : {1, 2, 4}) m().add_disk(kSlot, t, 64);
  InitControllers();
  SetOS(0);
  machine::Adapter& a = m().adapter(kSlot);
  a.inject_status(0x02, machine::CommandMatch::scsi(0x00, 2));  // TEST UNIT READY of target 2
  a.inject_no_pickup(machine::CommandMatch::scsi(0x12, 4));     // INQUIRY of target 4
  LocateDisks(0);
  EXPECT_EQ(Controllers[0].NumberOfDisks, 1);
  EXPECT_EQ(Controllers[0].DevicePos[0], 1);
  EXPECT_EQ(Controllers[0].DeviceType[2], 0x7F);
  EXPECT_EQ(Controllers[0].DeviceType[4], 0x7F);
  a.clear_faults();
  LocateDisks(0);
  EXPECT_EQ(Controllers[0].NumberOfDisks, 3);
}

TEST_F(Faults, SilentAdapterScanEndsWithinItsLimits) {
  Open();
  m().adapter(kSlot).inject_no_pickup();
  long long ms = MillisecondsOf([] { LocateDisks(0); });
  EXPECT_EQ(Controllers[0].NumberOfDisks, 0);
  EXPECT_LE(ms, 7 * documented::kPickUp.count() + kSlackMs);
  m().adapter(kSlot).clear_faults();
  LocateDisks(0);
  EXPECT_EQ(Controllers[0].NumberOfDisks, 1);
}

TEST_F(Faults, AdapterWithoutAHookableLine) {
  // A configuration reply naming a line the PC does not have: nothing is
  // hooked and commands end by the completion limit.
  Open();
  RestoreOS(0);
  Controllers[0].IRQ = 20;
  SetOS(0);
  for (int v = 0; v < 256; v++)
    ASSERT_NE(plat::get_vector(static_cast<uint8_t>(v)), &v480_isr) << v;
  long long ms =
      MillisecondsOf([] { EXPECT_EQ(SCSITestUnitReady(0, kTarget), kStatusNoCompletion); });
  EXPECT_LE(ms, documented::kCompletion.count() + kSlackMs);
}

}  // namespace
