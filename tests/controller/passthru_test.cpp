// The pass-through request as an emulated adapter sees it: the mailbox of
// each phase while it waits to be picked up, and the data it delivers.
#include <vector>

#include "on_machine.h"
#include "platform/physmem.h"

namespace {

using namespace ztest;

using namespace std::chrono_literals;

// The mailbox of every phase the adapter picks up while `run` executes, as
// it was handed over (bit 7 of the control byte set), in order.
template <class F>
std::vector<std::array<uint8_t, 16>> HandedOver(machine::Adapter& a, F run) {
  const size_t before = a.pickups().size();
  run();
  std::vector<std::array<uint8_t, 16>> seen = a.pickups();
  seen.erase(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(before));
  return seen;
}

class PassThru : public OnMachine {};

TEST_F(PassThru, InquiryWithItsDataPhase) {
  machine::Adapter& a = m().add_adapter(2, Family::v480);
  m().add_disk(2, 5, 64, DiskOptions().named("ACME", "DISK 100"));
  InitControllers();
  SetOS(0);
  int result = 0;
  auto seen = HandedOver(a, [&] { result = DoSCSIInquiryForDisk(0, 5); });
  EXPECT_EQ(result, 0);
  ASSERT_EQ(seen.size(), 2u);
  // First phase: command, direction, CDB length, the 6-byte CDB, target 5
  // with the data flag.
  const std::array<uint8_t, 10> first = {0x20, 0x8D, 0x01, 0x06, 0x12,
                                         0x00, 0x00, 0x00, 0x22, 0x00};
  EXPECT_TRUE(std::equal(first.begin(), first.end(), seen[0].begin()));
  // Second phase: the buffer's physical address and the byte count, low
  // byte first, target 5 without the data flag.
  uint32_t address = plat::physical_address(TempBufferOf56BytesForPassThru);
  const std::array<uint8_t, 10> second = {0x20,
                                          0x85,
                                          uint8_t(address),
                                          uint8_t(address >> 8),
                                          uint8_t(address >> 16),
                                          uint8_t(address >> 24),
                                          0x22,
                                          0x00,
                                          0x00,
                                          0x00};
  EXPECT_TRUE(std::equal(second.begin(), second.end(), seen[1].begin()));
  // The reply is in the buffer.
  EXPECT_EQ(TempBufferOf56BytesForPassThru[0], 0x00);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(TempBufferOf56BytesForPassThru) + 8, 8),
            "ACME    ");
}

TEST_F(PassThru, TestUnitReadyIsOnePhase) {
  machine::Adapter& a = m().add_adapter(2, Family::v350);
  m().add_disk(2, 5, 64);
  InitControllers();
  SetOS(0);
  int result = -1;
  auto seen = HandedOver(a, [&] { result = SCSITestUnitReady(0, 5); });
  EXPECT_EQ(result, 0);
  ASSERT_EQ(seen.size(), 1u);
  const std::array<uint8_t, 10> first = {0x20, 0x85, 0x00, 0x06, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(std::equal(first.begin(), first.end(), seen[0].begin()));
}

TEST_F(PassThru, ReadCapacitySendsTenBytes) {
  machine::Adapter& a = m().add_adapter(2, Family::v480);
  m().add_disk(2, 0, 64);
  InitControllers();
  SetOS(0);
  // Held without pick-up, the mailbox shows the request as written.
  a.inject_no_pickup(machine::CommandMatch::any(), 1);
  EXPECT_EQ(ReadDiskCapacity(0, 0), 0u);
  std::array<uint8_t, 16> mb = a.snapshot().mailbox;
  const std::array<uint8_t, 14> first = {
      0x20, 0x00 /* withdrawn */, 0x01, 0x0A, 0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(std::equal(first.begin(), first.end(), mb.begin()));
  EXPECT_EQ(ReadDiskCapacity(0, 0), 0u);  // 64 blocks: less than a cylinder
}

TEST_F(PassThru, RefusedAtPickUpReturnsOneAtOnce) {
  machine::Adapter& a = m().add_adapter(2, Family::v480);
  m().add_disk(2, 0, 64);
  InitControllers();
  SetOS(0);
  uint8_t cdb[12] = {0x00};
  // A data direction the adapter does not know: refused with bit 6.
  EXPECT_EQ(PollPassThru(0, 0, 2, 6, cdb, 0, 0), 1);  // not the status of a completion wait
  EXPECT_FALSE(a.snapshot().semaphore_held);
  EXPECT_EQ(SCSITestUnitReady(0, 0), 0);
}

}  // namespace
