#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "adapter_driver.h"
#include "machine/scsi_target.h"
#include "platform/pic.h"

namespace {

using namespace ztest;
using machine::CommandMatch;
using machine::Family;
using ztest::AdapterOptions;
using ztest::TestMachine;

const std::vector<uint8_t> kTestUnitReady = {0x00, 0, 0, 0, 0, 0};
// Byte 4 is the allocation length: 0x22 is 34, the same count the tests hand over in the second
// phase.
const std::vector<uint8_t> kInquiry = {0x12, 0, 0, 0, 0x22, 0};
const std::vector<uint8_t> kReadCapacity = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};

class AdapterTest : public ::testing::Test {
 protected:
  // Interrupt vectors and the data segment are shared by the whole process, so handlers and bytes
  // left by one test would otherwise show up in the next.
  void SetUp() override {
    plat::reset_vectors();
    std::memset(plat::data_segment().data(), 0, plat::kDataSegmentSize);
  }
  void TearDown() override { plat::reset_vectors(); }

  // Destroyed only after TearDown, so the vectors are reset while the adapters still exist. Tests
  // that loop over families build a local machine for each round instead, which starts the
  // counters at zero again.
  TestMachine m;
};

TEST_F(AdapterTest, SlotIdBytesOfBothFamiliesAndEmptySlots) {
  m.add_adapter(3, Family::v480);
  m.add_adapter(6, Family::v350);
  const uint8_t v480[] = {0x47, 0x56, 0x01, 0x00};
  const uint8_t v350[] = {0x47, 0x56, 0x02, 0x00};
  // A slot's ports start at slot * 0x1000 + 0xC80, so slot 3 answers at 0x3C80. The third id byte
  // tells the families apart, and slot 1, left empty, reads as 0xFF.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(plat::inportb(static_cast<uint16_t>(0x3C80 + i)), v480[i]);
    EXPECT_EQ(plat::inportb(static_cast<uint16_t>(0x6C80 + i)), v350[i]);
    EXPECT_EQ(plat::inportb(static_cast<uint16_t>(0x1C80 + i)), 0xFF);
  }
}

TEST_F(AdapterTest, ConfigurationQueryReply) {
  struct Case {
    int slot;
    Family family;
    AdapterOptions options;
    uint8_t primary, line, mask, base8;
  };
  const Case cases[] = {
      {1, Family::v480, AdapterOptions(), 1, 11, 0xF7, 0x00},
      {2, Family::v350, AdapterOptions().secondary(), 0, 10, 0xFB, 0x67},  // base 0x338
      {4, Family::v350, AdapterOptions().line(15).base_port(0x7F8), 1, 15, 0x7F, 0xFF},
      {5, Family::v480, AdapterOptions().secondary().line(5), 0, 5, 0xDF,
       0x00},  // a line of the first controller
  };
  for (const Case& c : cases) {
    Driver d(m.add_adapter(c.slot, c.family, c.options));
    auto control = d.simple(0x04);
    ASSERT_TRUE(control) << c.slot;
    // Bit 7 clear means picked up, bit 6 clear means not refused.
    EXPECT_EQ(*control & 0xC0, 0) << c.slot;
    EXPECT_EQ(d.mb(5), c.primary) << c.slot;
    EXPECT_EQ(d.mb(6), c.line) << c.slot;
    EXPECT_EQ(d.mb(7), c.mask) << c.slot;
    EXPECT_EQ(d.mb(8), c.base8) << c.slot;
    // simple() wrote 0xFF to both of these ports before the command, and the query must leave them
    // so.
    EXPECT_EQ(d.in(0x09), 0xFF);
    EXPECT_EQ(d.in(0x0E), 0xFF);
  }
  // The query is answered in the mailbox and polled for, so it must not raise an interrupt.
  for (const Case& c : cases) EXPECT_EQ(m.adapter(c.slot).snapshot().interrupts_raised, 0u);
}

TEST_F(AdapterTest, ModeCommandAnswersWhetherARestartIsNeeded) {
  Driver plain(m.add_adapter(1, Family::v480));
  Driver restart(m.add_adapter(2, Family::v350, AdapterOptions().restart()));
  // The answer is bit 0 of the control byte after pick-up: 1 when no restart is needed, 0 when one
  // is.
  EXPECT_EQ(plain.simple(0x00), std::optional<uint8_t>(0x01));
  EXPECT_EQ(restart.simple(0x00), std::optional<uint8_t>(0x00));
  EXPECT_EQ(m.adapter(1).snapshot().interrupts_raised, 0u);
}

// Writing 1 to port 0x0A asks for the semaphore, and writing 0 gives it back. Bit 1, read
// afterwards, is set when the latest request was refused.
TEST_F(AdapterTest, SemaphoreGrantsOneHolderAtATime) {
  Driver d(m.add_adapter(1, Family::v480));
  d.out(0x0A, 0x01);
  EXPECT_EQ(d.in(0x0A) & 0x02, 0);  // granted
  d.out(0x0A, 0x01);
  EXPECT_NE(d.in(0x0A) & 0x02, 0);  // held: a second request is refused
  d.out(0x0A, 0x00);
  d.out(0x0A, 0x01);
  EXPECT_EQ(d.in(0x0A) & 0x02, 0);
  d.out(0x0A, 0x00);
  // This refusal lasts until clear_faults(), however often the request is repeated. The grant that
  // follows shows that refused attempts leave no holder behind.
  m.adapter(1).inject_semaphore_refused();
  for (int attempt = 0; attempt < 4; ++attempt) {
    d.out(0x0A, 0x01);
    EXPECT_NE(d.in(0x0A) & 0x02, 0);
  }
  m.adapter(1).clear_faults();
  d.out(0x0A, 0x01);
  EXPECT_EQ(d.in(0x0A) & 0x02, 0);
}

TEST_F(AdapterTest, PassThroughWithoutDataInterruptsAndIsAcknowledgedAtTheFamilysPort) {
  for (Family f : {Family::v480, Family::v350}) {
    TestMachine local;
    machine::Adapter& a = local.add_adapter(2, f);
    local.add_disk(2, 0, 100);
    Driver d(a);
    d.hook();
    EXPECT_EQ(d.pass_through(0, 0, kTestUnitReady), 0);
    EXPECT_EQ(d.mb(4), 0x00);
    auto s = a.snapshot();
    EXPECT_EQ(s.interrupts_raised, 1u);
    EXPECT_TRUE(ztest::wait_until([&] { return a.snapshot().acknowledgements == 1; }));
    EXPECT_FALSE(a.snapshot().interrupt_pending);
    // The handler sends an end of interrupt to both controllers. An in-service bit left set in
    // either would hold back later interrupts of the same or lower priority.
    EXPECT_TRUE(ztest::wait_until(
        [] { return plat::pic_in_service(1) == 0 && plat::pic_in_service(0) == 0; }));
  }
}

// A command rung on an idle adapter runs inside the doorbell write. Its
// completion is delivered on the ringing thread once the write has left the
// adapter (the handler reads the status at the adapter's ports); rung in a
// disabled section, it waits for the section's end and is delivered once.
TEST_F(AdapterTest, CompletionWithinTheDoorbellWriteKeepsToTheInterruptGate) {
  machine::Adapter& a = m.add_adapter(1, Family::v480);
  m.add_disk(1, 0, 100);
  Driver d(a);
  d.hook();
  for (bool disabled : {false, true}) {
    SCOPED_TRACE(disabled ? "disabled" : "enabled");
    const int before = g_interrupts;
    d.out(0x0A, 0x01);
    if (disabled) plat::disable();
    ASSERT_TRUE(d.pass_first(0, 0, kTestUnitReady));
    d.out(0x0A, 0x00);
    EXPECT_EQ(g_interrupts, disabled ? before : before + 1);
    if (disabled) {
      EXPECT_TRUE(a.snapshot().interrupt_pending);
      plat::enable();
      EXPECT_EQ(g_interrupts, before + 1);
    }
    EXPECT_EQ(g_status, 0);
    EXPECT_FALSE(a.snapshot().interrupt_pending);
  }
  EXPECT_EQ(a.snapshot().interrupts_raised, 2u);
}

TEST_F(AdapterTest, AcknowledgementAtTheWrongPortLeavesTheInterruptPending) {
  struct Case {
    Family family;
    uint16_t wrong_port;
  };
  for (Case c : {Case{Family::v350, 0x2C8F}, Case{Family::v480, 0x330}}) {
    TestMachine local;
    machine::Adapter& a = local.add_adapter(2, c.family);
    local.add_disk(2, 0, 100);
    Driver d(a);
    d.hook(c.wrong_port);
    d.completion_limit = ztest::kMustCome;
    EXPECT_EQ(d.pass_through(0, 0, kTestUnitReady), 0);
    EXPECT_TRUE(a.snapshot().interrupt_pending);
    EXPECT_EQ(a.snapshot().acknowledgements, 0u);
    // While unacknowledged, the next completion raises no new interrupt: a
    // second of waiting for one that must not come.
    d.completion_limit = 1000ms;
    EXPECT_EQ(d.pass_through(0, 0, kTestUnitReady), -1);
    EXPECT_TRUE(a.wait_completed(2, ztest::kMustCome));
    EXPECT_EQ(a.snapshot().interrupts_raised, 1u);
    EXPECT_EQ(a.snapshot().completed, 2u);
  }
}

TEST_F(AdapterTest, InquiryInTwoPhasesLandsAtThePhysicalAddress) {
  machine::Adapter& a = m.add_adapter(1, Family::v480);
  m.add_disk(1, 5, 100, ztest::DiskOptions().named("ACME", "DISK 100"));
  Driver d(a);
  d.hook();
  std::memset(buffer(), 0xEE, 64);
  d.out(0x0A, 0x01);
  auto first = d.pass_first(5, 1, kInquiry);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 0x0D);  // 0x8D with bit 7 cleared
  auto second = d.pass_second(5, kBuffer, 34);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, 0x05);
  d.out(0x0A, 0x00);
  ASSERT_TRUE(d.wait_interrupts(1));
  EXPECT_EQ(g_status, 0);
  EXPECT_EQ(buffer()[0], 0x00);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer()) + 8, 26), "ACME    DISK 100        1.");
  EXPECT_EQ(buffer()[34], 0xEE);  // exactly 34 bytes moved
  // One interrupt for the request, at its end: none came before the second
  // phase.
  EXPECT_EQ(g_interrupts, 1);
  EXPECT_EQ(a.snapshot().interrupts_raised, 1u);
}

TEST_F(AdapterTest, ReadCapacityGivesTheLastBlockInScsiOrder) {
  machine::Adapter& a = m.add_adapter(1, Family::v350);
  m.add_disk(1, 0, 2097152);
  // Seven blocks more than a 32-bit block address can reach. The disk is cut to 2^32 blocks, so
  // that its last block, 0xFFFFFFFF, still fits the reply.
  std::string huge = m.make_image("huge.img", ((uint64_t{1} << 32) + 7) * 512);
  m.add_disk_file(1, 1, huge);
  Driver d(a);
  d.hook();
  ASSERT_EQ(d.pass_through(0, 1, kReadCapacity, kBuffer, 8), 0);
  // Both fields have the high byte first: the last block is 2097152 - 1 = 0x001FFFFF, and the
  // block length is 0x200.
  EXPECT_EQ(std::vector<uint8_t>(buffer(), buffer() + 8),
            (std::vector<uint8_t>{0x00, 0x1F, 0xFF, 0xFF, 0, 0, 2, 0}));
  ASSERT_EQ(d.pass_through(1, 1, kReadCapacity, kBuffer, 8), 0);
  EXPECT_EQ(std::vector<uint8_t>(buffer(), buffer() + 4),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(m.disk(1, 1).image().blocks(), uint64_t{1} << 32);
}

TEST_F(AdapterTest, TargetsOfEveryKind) {
  machine::Adapter& a = m.add_adapter(1, Family::v480);
  m.add_disk(1, 0, 100);
  m.add_cdrom(1, 1);
  m.add_not_ready(1, 2);
  Driver d(a);
  d.hook();
  struct Case {
    int target;
    int ready_status;
    int inquiry_status;
    // Byte 0 of the INQUIRY data: 0x00 for a disk, 0x05 for a CD-ROM. For the empty target it is
    // the 0xEE filling, as nothing may be written there.
    uint8_t peripheral;
  };
  const Case cases[] = {
      {0, machine::kStatusGood, machine::kStatusGood, 0x00},
      {1, machine::kStatusGood, machine::kStatusGood, 0x05},
      {2, machine::kStatusCheckCondition, machine::kStatusGood, 0x00},
      {3, machine::kStatusSelectionTimeout, machine::kStatusSelectionTimeout, 0xEE},
  };
  for (const Case& c : cases) {
    std::memset(buffer(), 0xEE, 64);
    EXPECT_EQ(d.pass_through(c.target, 0, kTestUnitReady), c.ready_status) << c.target;
    EXPECT_EQ(d.pass_through(c.target, 1, kInquiry, kBuffer, 34), c.inquiry_status) << c.target;
    EXPECT_EQ(buffer()[0], c.peripheral) << c.target;
  }
  // REQUEST SENSE tells why the not-ready target failed.
  EXPECT_EQ(d.pass_through(2, 0, kTestUnitReady), machine::kStatusCheckCondition);
  // The ready test is repeated just before this because an INQUIRY has followed the earlier
  // failure. In the sense data, key 0x02 in byte 2 is "not ready" and code 0x3A in byte 12 is
  // "medium not present".
  ASSERT_EQ(d.pass_through(2, 1, {0x03, 0, 0, 0, 18, 0}, kBuffer, 18), 0);
  EXPECT_EQ(buffer()[2], 0x02);
  EXPECT_EQ(buffer()[12], 0x3A);
}

TEST_F(AdapterTest, MalformedRequestsAreRefusedAtPickUp) {
  machine::Adapter& a = m.add_adapter(1, Family::v480);
  m.add_disk(1, 0, 100);
  Driver d(a);
  d.hook();
  struct Case {
    const char* what;
    uint8_t direction;
    std::vector<uint8_t> cdb;
    uint8_t control;  // written as the hand-over
  };
  const Case cases[] = {
      {"no CDB", 0, {}, 0x80},
      {"CDB longer than 12", 0, std::vector<uint8_t>(13, 0), 0x80},
      {"direction 2", 2, kTestUnitReady, 0x88},
      {"data flag without direction", 0, kTestUnitReady, 0x88},
      {"direction without data flag", 1, kInquiry, 0x80},
  };
  for (const Case& c : cases) {
    d.put(1, 0);
    d.put(0, 0x20);
    d.put(2, c.direction);
    d.put(3, static_cast<uint8_t>(c.cdb.size()));
    for (size_t i = 0; i < c.cdb.size() && i < 12; ++i) d.put(static_cast<int>(4 + i), c.cdb[i]);
    d.put(1, c.control);
    d.ring();
    auto control = d.wait_pick();
    ASSERT_TRUE(control) << c.what;
    EXPECT_EQ(*control & 0x40, 0x40) << c.what;
  }
  // An unknown command code is refused too.
  d.put(0, 0x55);
  d.put(1, 0x80);
  d.ring();
  auto control = d.wait_pick();
  ASSERT_TRUE(control);
  EXPECT_EQ(*control, 0x40);
  // A sound request after them raises the one interrupt of the test:
  // commands are served in order, so none of the refused ones raised any.
  EXPECT_EQ(d.pass_through(0, 0, kTestUnitReady), 0);
  EXPECT_EQ(g_interrupts, 1);
  EXPECT_EQ(a.snapshot().interrupts_raised, 1u);
  EXPECT_EQ(a.snapshot().refused, 6u);
}

TEST_F(AdapterTest, AbandonedSecondPhaseGivesWayToTheNextCommand) {
  machine::Adapter& a = m.add_adapter(1, Family::v480);
  m.add_disk(1, 0, 100);
  Driver d(a);
  d.hook();
  // Returns once the first phase is picked up, with the adapter still owed an address and count.
  // The INQUIRY must never complete, so the one interrupt counted below belongs to the next
  // command.
  ASSERT_TRUE(d.pass_first(0, 1, kInquiry));
  // The program gives up on the request and sends another one.
  EXPECT_EQ(d.pass_through(0, 0, kTestUnitReady), 0);
  EXPECT_EQ(a.snapshot().interrupts_raised, 1u);
}

TEST_F(AdapterTest, DoorbellWithoutHandOverDoesNothing) {
  machine::Adapter& a = m.add_adapter(1, Family::v480);
  Driver d(a);
  d.put(0, 0x04);
  d.put(1, 0x00);
  d.ring();
  // A query handed over after it is the only command picked up.
  ASSERT_TRUE(d.simple(0x04));
  EXPECT_EQ(a.snapshot().picked_up, 1u);
  EXPECT_EQ(a.snapshot().completed, 1u);
}

// ---- block read and write ---------------------------------------------------------

machine::Block pattern(uint8_t seed) {
  // Bytes rise by 7 and wrap at 256: seed 3 gives 3, 10, 17 and so on. Seeds below 256 differ in
  // the first byte, so a block written to the wrong place is noticed.
  machine::Block b;
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

TEST_F(AdapterTest, BlockWriteLandsAtItsBlockAndNowhereElse) {
  machine::Adapter& a = m.add_adapter(1, Family::v480);
  m.add_disk(1, 0, 64);
  Driver d(a);
  d.hook();
  for (uint32_t lba = 0; lba < 64; ++lba) {  // fill the disk with a known pattern first
    auto p = pattern(static_cast<uint8_t>(lba));
    std::memcpy(buffer(), p.data(), 512);
    ASSERT_EQ(d.block(0x0A, 0, lba, kBuffer, 1), 0);
  }
  for (int i = 0; i < 3; ++i) std::memset(buffer() + 512 * i, 0xA0 + i, 512);
  ASSERT_EQ(d.block(0x0A, 0, 20, kBuffer, 3), 0);
  for (uint32_t lba = 0; lba < 64; ++lba) {
    machine::Block expect = pattern(static_cast<uint8_t>(lba));
    if (lba >= 20 && lba < 23) expect.fill(static_cast<uint8_t>(0xA0 + lba - 20));
    EXPECT_EQ(m.read_block(1, 0, lba), expect) << lba;
  }
  auto writes = m.writes(1, 0);
  // The log has one entry for each block, not for each command: 64 from the filling and 3 from the
  // last write, at indexes 64 to 66.
  ASSERT_EQ(writes.size(), 67u);
  EXPECT_EQ(writes[64].lba, 20u);
  EXPECT_EQ(writes[66].lba, 22u);
  EXPECT_EQ(writes[66].data[0], 0xA2);
}

TEST_F(AdapterTest, BlockReadLandsAtThePhysicalAddress) {
  auto p = pattern(3);
  machine::Adapter& a = m.add_adapter(1, Family::v350);
  m.add_disk(1, 2, p, 10);
  Driver d(a);
  d.hook();
  std::memset(buffer(), 0xEE, 1024 + 1);
  ASSERT_EQ(d.block(0x08, 2, 0, kBuffer, 2), 0);
  EXPECT_EQ(0, std::memcmp(buffer(), p.data(), 512));
  EXPECT_EQ(buffer()[512], 0);  // block 1 is zero
  EXPECT_EQ(buffer()[1024], 0xEE);
}

TEST_F(AdapterTest, FailedBlockCommandsMoveNothing) {
  machine::Adapter& a = m.add_adapter(1, Family::v480);
  m.add_disk(1, 0, 10);
  m.add_disk(1, 1, 10, ztest::DiskOptions().read_only());
  Driver d(a);
  d.hook();
  std::memset(buffer(), 0x5A, 4096);
  struct Case {
    const char* what;
    uint8_t code;
    int target;
    uint32_t lba;
    uint32_t address;
    uint8_t count;
    int status;
  };
  // The first physical address past the data segment. A block that starts 256 bytes before it fits
  // only by half.
  const uint32_t segment_end = uint32_t{plat::kDataSegment} * 16 + plat::kDataSegmentSize;
  const Case cases[] = {
      {"past the end", 0x0A, 0, 9, kBuffer, 2, machine::kStatusCheckCondition},
      {"block address wraps", 0x0A, 0, 0xFFFFFFFF, kBuffer, 2, machine::kStatusCheckCondition},
      {"read past the end", 0x08, 0, 10, kBuffer, 1, machine::kStatusCheckCondition},
      {"address below memory", 0x0A, 0, 0, 0x1000, 1, machine::kStatusMemoryFault},
      {"address crosses the end", 0x0A, 0, 0, segment_end - 256, 1, machine::kStatusMemoryFault},
      {"read to a bad address", 0x08, 0, 0, 0x00FFFFFF, 1, machine::kStatusMemoryFault},
      {"read-only disk", 0x0A, 1, 0, kBuffer, 1, machine::kStatusCheckCondition},
      {"empty target", 0x0A, 4, 0, kBuffer, 1, machine::kStatusSelectionTimeout},
      {"target 7", 0x08, 7, 0, kBuffer, 1, machine::kStatusSelectionTimeout},
  };
  // In the first case block 9 exists and block 10 does not; in the second, the address after
  // 0xFFFFFFFF would wrap to 0. The checks after the loop show that not even the valid part of a
  // request is carried out.
  for (const Case& c : cases)
    EXPECT_EQ(d.block(c.code, c.target, c.lba, c.address, c.count), c.status) << c.what;
  EXPECT_TRUE(m.writes(1, 0).empty());
  EXPECT_TRUE(m.writes(1, 1).empty());
  EXPECT_EQ(m.read_block(1, 0, 9), machine::Block{});
  EXPECT_EQ(m.read_block(1, 1, 0), machine::Block{});
  EXPECT_EQ(buffer()[0], 0x5A);
  // A count of 0 moves nothing and succeeds.
  EXPECT_EQ(d.block(0x0A, 0, 0, kBuffer, 0), 0);
  EXPECT_TRUE(m.writes(1, 0).empty());
}

TEST_F(AdapterTest, ImageWithATailUsesWholeBlocksOnly) {
  std::string path = m.make_image("short.img", 10 * 512 + 100);
  machine::Adapter& a = m.add_adapter(1, Family::v480);
  m.add_disk_file(1, 0, path);
  Driver d(a);
  d.hook();
  ASSERT_EQ(d.pass_through(0, 1, kReadCapacity, kBuffer, 8), 0);
  // The lowest byte of the last block's address: 5220 bytes hold ten whole blocks, 0 to 9, and the
  // 100 bytes left over do not count.
  EXPECT_EQ(buffer()[3], 9);
  std::memset(buffer(), 0x77, 512);
  EXPECT_EQ(d.block(0x0A, 0, 9, kBuffer, 1), 0);
  EXPECT_EQ(d.block(0x0A, 0, 10, kBuffer, 1), machine::kStatusCheckCondition);
  std::ifstream f(path, std::ios::binary);
  std::vector<char> all((std::istreambuf_iterator<char>(f)), {});
  ASSERT_EQ(all.size(), 10u * 512 + 100);
  EXPECT_EQ(all[9 * 512], 0x77);
  EXPECT_EQ(all[10 * 512], 0);  // the tail is never written
}

TEST_F(AdapterTest, BlockZeroIsDurableAtOnceAndOtherWritesWhenIdle) {
  machine::Adapter& a = m.add_adapter(1, Family::v480);
  m.add_disk(1, 0, 100);
  Driver d(a);
  d.hook();
  std::memset(buffer(), 0x11, 512);  // a change on the zeroed disk
  ASSERT_EQ(d.block(0x0A, 0, 0, kBuffer, 1), 0);
  EXPECT_EQ(m.syncs(1, 0), std::vector<size_t>{1});
  // Idle for a third of the suite's wait: no pause of a loaded machine
  // between two commands is that long, and the sync still comes in time.
  a.set_idle_flush(ztest::kMustCome / 3);
  ASSERT_EQ(d.block(0x0A, 0, 5, kBuffer, 1), 0);
  ASSERT_EQ(d.block(0x0A, 0, 6, kBuffer, 1), 0);
  // Both made durable by one idle sync.
  ASSERT_TRUE(ztest::wait_until([&] { return m.syncs(1, 0).back() == 3; })) << m.syncs(1, 0).size();
  EXPECT_EQ(m.syncs(1, 0), (std::vector<size_t>{1, 3}));
}

// ---- injected faults --------------------------------------------------------------

TEST_F(AdapterTest, InjectedStatusHitsOnlyTheMatchingCommands) {
  machine::Adapter& a = m.add_adapter(1, Family::v480);
  m.add_disk(1, 0, 100);
  m.add_disk(1, 1, 100);
  Driver d(a);
  d.hook();
  // The last argument limits the fault to one command. The next fault has no limit and names no
  // target, so READ CAPACITY fails on both disks.
  a.inject_status(0x42, CommandMatch::block_write(1), 1);
  a.inject_status(0x33, CommandMatch::scsi(0x25));
  std::memset(buffer(), 0x11, 512);
  EXPECT_EQ(d.block(0x0A, 0, 3, kBuffer, 1), 0);
  EXPECT_EQ(d.block(0x0A, 1, 3, kBuffer, 1), 0x42);
  EXPECT_EQ(d.block(0x0A, 1, 4, kBuffer, 1), 0);  // only once
  EXPECT_EQ(d.pass_through(0, 0, kTestUnitReady), 0);
  EXPECT_EQ(d.pass_through(0, 1, kReadCapacity, kBuffer, 8), 0x33);
  EXPECT_EQ(d.pass_through(1, 1, kReadCapacity, kBuffer, 8), 0x33);
  auto writes = m.writes(1, 1);
  ASSERT_EQ(writes.size(), 1u);  // the failed write was not carried out
  EXPECT_EQ(writes[0].lba, 4u);
}

TEST_F(AdapterTest, InjectedStatusOnBlockAddress) {
  machine::Adapter& a = m.add_adapter(1, Family::v480);
  m.add_disk(1, 0, 100);
  Driver d(a);
  d.hook();
  CommandMatch at_zero = CommandMatch::block_write(0);
  // Narrows the match from block writes on target 0 to those at block 0; the write to block 1 must
  // pass.
  at_zero.lba = 0;
  a.inject_status(0x02, at_zero);
  EXPECT_EQ(d.block(0x0A, 0, 1, kBuffer, 1), 0);
  EXPECT_EQ(d.block(0x0A, 0, 0, kBuffer, 1), 0x02);
}

TEST_F(AdapterTest, InjectedRefusalOfModeAndConfiguration) {
  machine::Adapter& a = m.add_adapter(1, Family::v480);
  Driver d(a);
  a.inject_status(0x99, CommandMatch::config_query(), 1);
  auto refused = d.simple(0x04);
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused & 0x40, 0x40);
  // A refused command leaves the injected status in byte 7, where the mask would stand in a reply.
  EXPECT_EQ(d.mb(7), 0x99);
  EXPECT_EQ(d.mb(6), 0);  // no reply
  auto next = d.simple(0x04);
  ASSERT_TRUE(next);
  EXPECT_EQ(*next & 0x40, 0);
  EXPECT_EQ(d.mb(6), 11);
}

TEST_F(AdapterTest, CommandNeverPickedUp) {
  machine::Adapter& a = m.add_adapter(1, Family::v480);
  m.add_disk(1, 0, 100);
  Driver d(a);
  d.hook();
  a.inject_no_pickup(CommandMatch::scsi(0x12));
  d.out(0x0A, 0x01);
  EXPECT_FALSE(d.pass_first(0, 1, kInquiry, 100ms));
  // Still handed over. The next request clears byte 1 before it writes its own command, which
  // withdraws this one, so only one pick-up is counted.
  EXPECT_EQ(d.mb(1) & 0x80, 0x80);
  d.out(0x0A, 0x00);
  EXPECT_EQ(d.pass_through(0, 0, kTestUnitReady), 0);  // other commands still work
  EXPECT_EQ(a.snapshot().picked_up, 1u);
}

TEST_F(AdapterTest, InterruptNeverRaised) {
  machine::Adapter& a = m.add_adapter(1, Family::v480);
  m.add_disk(1, 0, 100);
  Driver d(a);
  d.hook();
  a.inject_no_interrupt(CommandMatch::any(), 1);
  d.completion_limit = 1000ms;  // for an interrupt that must not come
  EXPECT_EQ(d.pass_through(0, 0, kTestUnitReady), -1);
  EXPECT_TRUE(a.wait_completed(1, ztest::kMustCome));
  EXPECT_EQ(d.mb(7), 0);  // the status is there, only the interrupt is missing
  EXPECT_EQ(a.snapshot().interrupts_raised, 0u);
  d.completion_limit = ztest::kMustCome;
  EXPECT_EQ(d.pass_through(0, 0, kTestUnitReady), 0);
}

TEST_F(AdapterTest, SlowCommandLeavesTheMailboxOpenAndEndsInIt) {
  // A command's execution time: it is picked up at once, and while it runs
  // a new command can be written; its status then lands in byte 7 of that
  // command (bits 8 to 15 of its block address).
  machine::Adapter& a = m.add_adapter(1, Family::v480);
  m.add_disk(1, 0, 0x20000);
  Driver d(a);
  d.hook();
  // Long enough that no pause of a loaded machine between the pick-up and
  // the new address lets the command end first (checked below).
  a.set_execution_time(ztest::kMustCome / 5, CommandMatch::block_write(0), 1);
  a.inject_status(0x02, CommandMatch::block_write(0), 1);
  d.completion_limit = 50ms;
  EXPECT_EQ(d.block(0x0A, 0, 100, kBuffer, 1), -1);  // picked up, not complete
  ASSERT_EQ(a.snapshot().completed, 0u) << "the command ended before the new address was written";
  for (int i = 0; i < 4; ++i) d.put(6 + i, static_cast<uint8_t>(0x12345 >> (8 * i)));
  EXPECT_EQ(d.mb(7), 0x23);
  EXPECT_TRUE(a.wait_completed(1, ztest::kMustCome));
  EXPECT_EQ(d.mb(7), 0x02);
  EXPECT_EQ(a.snapshot().interrupts_raised, 1u);
  // The completion is counted before its interrupt is raised: the handler
  // must have run before the next command, or that command takes this
  // interrupt, and this status, for its own.
  d.completion_limit = ztest::kMustCome;
  ASSERT_TRUE(d.wait_interrupts(1));
  EXPECT_EQ(g_status, 0x02);
  ASSERT_EQ(m.writes(1, 0).size(), 0u);  // the status fault kept it from the disk
  // The time applied once; the next command is quick again.
  EXPECT_EQ(d.block(0x0A, 0, 100, kBuffer, 1), 0);
}

TEST_F(AdapterTest, PickUpLatency) {
  machine::Adapter& a = m.add_adapter(1, Family::v480);
  m.add_disk(1, 0, 100);
  Driver d(a);
  d.hook();
  a.set_pickup_latency(150ms);
  auto start = std::chrono::steady_clock::now();
  d.out(0x0A, 0x01);
  d.pass_first(0, 0, kTestUnitReady);
  auto picked = std::chrono::steady_clock::now() - start;
  // Only a lower bound is checked, as a loaded machine may take longer.
  EXPECT_GE(picked, 150ms);
  a.clear_faults();
  EXPECT_EQ(d.pass_through(0, 0, kTestUnitReady), 0);
}

TEST_F(AdapterTest, IoErrorAtABlock) {
  machine::Adapter& a = m.add_adapter(1, Family::v480);
  machine::ScsiDisk& disk = m.add_disk(1, 0, 100);
  Driver d(a);
  d.hook();
  disk.inject_io_error(7, machine::IoFault::write);
  disk.inject_io_error(9, machine::IoFault::read);
  std::memset(buffer(), 0x33, 4 * 512);
  // Blocks 5 to 8 are asked for and block 7 fails. Unlike a range error, which is found before
  // anything moves, an error at a block leaves the blocks before it written.
  EXPECT_EQ(d.block(0x0A, 0, 5, kBuffer, 4), machine::kStatusCheckCondition);
  auto writes = m.writes(1, 0);
  ASSERT_EQ(writes.size(), 2u);  // blocks 5 and 6, then the bad block stopped it
  EXPECT_EQ(writes[1].lba, 6u);
  EXPECT_EQ(disk.last_sense(), machine::sense::kWriteError);
  EXPECT_EQ(d.block(0x08, 0, 9, kBuffer, 1), machine::kStatusCheckCondition);
  EXPECT_EQ(d.block(0x08, 0, 7, kBuffer, 1), 0);  // only writes of block 7 fail
  disk.clear_faults();
  EXPECT_EQ(d.block(0x0A, 0, 7, kBuffer, 1), 0);
}

}  // namespace
