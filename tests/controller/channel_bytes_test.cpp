// The channel's writes at the port level, in order: the semaphore, the
// pass-through phases, the block command layout, outportw, and the handlers'
// acknowledgements.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/app.h"
#include "controller/controller.h"
#include "platform/interrupts.h"
#include "platform/physmem.h"
#include "platform/pic.h"
#include "port_log.h"

namespace {

using ztest::PortLog;
using ztest::PortWrite;

// Mailbox base of the emulated adapter: slot 3 times 0x1000 plus 0xC80. Register offsets in these
// tests count from here, so the semaphore at 0x0A is port 0x3C8A.
constexpr uint16_t kZC80 = 0x3C80;  // slot 3
constexpr uint16_t kBase350 = 0x0300;

class ChannelBytes : public ::testing::Test {
 protected:
  // The record is filled by hand instead of through InitControllers. No configuration query runs,
  // so a log opened by a test holds only the writes of the calls that test makes.
  void SetUp() override {
    plat::pic_reset();
    plat::reset_vectors();
    controller_reset_state();
    std::memset(Controllers, 0, sizeof Controllers);
    ControllerInfo& c = Controllers[0];
    c.IsVEXA480 = 1;
    c.Slot = 3;
    c.ZC80 = kZC80;
    c.IRQ = 11;
    c.Mask = 0xF7;
    c.VEXA350BasePort = kBase350;
    c.Spt = 63;
    c.Heads = 15;
    NumberOfControllers = 1;
  }
  void TearDown() override {
    // RestoreISR takes its line from the record, so it runs while the record still holds one,
    // before the controller state is reset.
    RestoreISR(Controllers[0].IRQ);
    plat::reset_vectors();
    controller_reset_state();
    NumberOfControllers = 0;
  }

  // Builds an expected write from a register offset. The cast is needed because the sum is wider
  // than the 16-bit port field and braces refuse a narrowing conversion.
  static PortWrite W(unsigned off, uint8_t value) {
    return {static_cast<uint16_t>(kZC80 + off), value};
  }
};

TEST_F(ChannelBytes, PassThruWithoutDataIsOnePhase) {
  PortLog log(kZC80, 11);
  SetISRVEXA480(11, 0xF7);
  uint8_t cdb[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(PollPassThru(0, 5, 0, 6, cdb, 0, 0), 0);
  // Register 0x11 is written twice: 0 while the CDB is being filled in, and 0x85 = 0x80 | 5 only
  // after the last CDB byte. The doorbell follows, so the command is complete before the adapter
  // is told about it.
  std::vector<PortWrite> expected = {
      W(0x0A, 0x01),                                               // semaphore
      W(0x11, 0x00), W(0x10, 0x20), W(0x12, 0x00), W(0x13, 0x06),  // header
      W(0x14, 0x00), W(0x15, 0x11), W(0x16, 0x22), W(0x17, 0x33),
      W(0x18, 0x44), W(0x19, 0x55), W(0x11, 0x85),  // target 5, no data
      W(0x0D, 0x02),                                // doorbell
      W(0x0A, 0x00),                                // release
  };
  // The expected list has no write at 0x0F, although the handler makes one during the call. That
  // acknowledgement is checked on its own below, so its place in the sequence is not tested.
  EXPECT_EQ(log.flow_writes(), expected);
  std::vector<PortWrite> ack = {W(0x0F, 0x01)};  // the handler's
  EXPECT_EQ(log.writes_to(0x0F, 0x0F), ack);
  EXPECT_EQ(GlobalSlot, kZC80);
  EXPECT_EQ(V350Base, kBase350);
}

TEST_F(ChannelBytes, PassThruWithDataHasASecondPhase) {
  PortLog log(kZC80, 11);
  SetISRVEXA480(11, 0xF7);
  uint8_t cdb[10] = {0x25, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The last two arguments are the physical address and the byte count. They reappear in the
  // second phase as A0 F2 02 00 at 0x12 to 0x15 and 45 23 01 00 at 0x16 to 0x19.
  EXPECT_EQ(PollPassThru(0, 5, 1, 10, cdb, 0x0002F2A0, 0x00012345), 0);
  // The first phase ends with 0x8D = 0x80 | 0x08 | 5, where 0x08 marks data. The second phase
  // reuses registers 0x12 to 0x19, which held the flag, the CDB length and CDB bytes 0 to 5, so
  // the two cannot be merged. It closes with 0x85, without the data bit, and the semaphore is
  // released only after that.
  std::vector<PortWrite> expected = {
      W(0x0A, 0x01),
      W(0x11, 0x00),
      W(0x10, 0x20),
      W(0x12, 0x01),
      W(0x13, 0x0A),
      W(0x14, 0x25),
      W(0x15, 1),
      W(0x16, 2),
      W(0x17, 3),
      W(0x18, 4),
      W(0x19, 5),
      W(0x1A, 6),
      W(0x1B, 7),
      W(0x1C, 8),
      W(0x1D, 9),
      W(0x11, 0x8D),  // target 5 with the data flag
      W(0x0D, 0x02),
      // second phase: address and count, low byte first, no doorbell
      W(0x12, 0xA0),
      W(0x13, 0xF2),
      W(0x14, 0x02),
      W(0x15, 0x00),
      W(0x16, 0x45),
      W(0x17, 0x23),
      W(0x18, 0x01),
      W(0x19, 0x00),
      W(0x11, 0x85),
      W(0x0A, 0x00),
  };
  EXPECT_EQ(log.flow_writes(), expected);
}

TEST_F(ChannelBytes, ConfigurationQueryAndModeCommand) {
  PortLog log(kZC80, 11);
  log.set_reg(0x15, 0x01);  // the reply: primary, line 12, its mask, base 0x338
  log.set_reg(0x16, 12);
  log.set_reg(0x17, 0xEF);
  log.set_reg(0x18, 0x67);
  // Clearing the line first means the 12 checked below can only come from the reply.
  Controllers[0].IRQ = 0;
  TellMeOS(0);
  std::vector<PortWrite> query = {
      W(0x0E, 0xFF), W(0x09, 0xFF), W(0x10, 0x04), W(0x12, 0x01),
      W(0x11, 0x80), W(0x0D, 0x02), W(0x0A, 0x00),
  };
  // The whole log is compared here, so this also shows that the query takes no semaphore
  // beforehand and that no handler acknowledges at 0x0F. It does end with a release.
  EXPECT_EQ(log.writes(), query);
  EXPECT_EQ(Controllers[0].IsPrimary, 1);
  EXPECT_EQ(Controllers[0].IRQ, 12);
  EXPECT_EQ(Controllers[0].Mask, 0xEF);
  EXPECT_EQ(Controllers[0].VEXA350BasePort, 0x338);

  PortLog mode_log(0x4C80, 11);
  Controllers[1] = Controllers[0];
  Controllers[1].ZC80 = 0x4C80;
  NumberOfControllers = 2;
  SetOS(1);
  std::vector<PortWrite> mode = {
      {0x4C8E, 0xFF}, {0x4C89, 0xFF}, {0x4C90, 0x00}, {0x4C92, 0x01},
      {0x4C91, 0x80}, {0x4C8D, 0x02}, {0x4C8A, 0x00},
  };
  EXPECT_EQ(mode_log.writes(), mode);
  EXPECT_EQ(plat::get_vector(0x74), &v480_isr);
  RestoreOS(1);
}

TEST_F(ChannelBytes, BlockCommandsLayout) {
  struct Case {
    const char* what;
    // ReadDisk and WriteDisk share this signature, so one table can check that their mailbox bytes
    // differ only in the command code.
    int (*op)(unsigned char, unsigned char, unsigned long, unsigned char*, unsigned char);
    uint8_t code;
  };
  const Case cases[] = {{"read", ReadDisk, 0x08}, {"write", WriteDisk, 0x0A}};
  for (const Case& k : cases) {
    PortLog log(kZC80, 11);
    SetISRVEXA480(11, 0xF7);
    uint8_t* buffer = plat::data_segment().data() + 0xF2A0;  // physical 0x2F2A0
    EXPECT_EQ(k.op(0, 3, 0x12345, buffer, 1), 0) << k.what;
    // A block command fits in one phase. Unlike pass-through, 0x83 = 0x80 | 3 is written right
    // after the command code. The block number starts at 0x16, the buffer address at 0x1A and the
    // count at 0x1E, each low byte first.
    std::vector<PortWrite> expected = {
        W(0x0A, 0x01), W(0x10, k.code), W(0x11, 0x83), W(0x12, 0),    W(0x13, 0),
        W(0x14, 0),    W(0x15, 0),      W(0x16, 0x45), W(0x17, 0x23), W(0x18, 0x01),
        W(0x19, 0x00), W(0x1A, 0xA0),   W(0x1B, 0xF2), W(0x1C, 0x02), W(0x1D, 0x00),
        W(0x1E, 0x01), W(0x1F, 0x00),   W(0x0D, 0x02), W(0x0A, 0x00),
    };
    EXPECT_EQ(log.flow_writes(), expected) << k.what;
    EXPECT_EQ(log.writes_to(0x0F, 0x0F).size(), 1u) << k.what;
    RestoreISR(11);
  }
}

TEST_F(ChannelBytes, BlockCommandRefusesABufferOutsideTheDataSegment) {
  PortLog log(kZC80, 11);
  // An array on the host stack has no address in the emulated data segment that the adapter could
  // be given. The call must refuse it before the semaphore is taken, hence the empty log.
  uint8_t host_buffer[512];
  EXPECT_EQ(WriteDisk(0, 0, 0, host_buffer, 1), kStatusBadRequest);
  EXPECT_TRUE(log.writes().empty());
}

TEST_F(ChannelBytes, TargetsAboveSevenAreNeverSent) {
  PortLog log(kZC80, 11);
  uint8_t cdb[6] = {};
  // Eight is the first target that does not fit the three low bits of register 0x11. 0x80 | 8 is
  // 0x88, which is also the byte for target 0 with the data flag.
  EXPECT_EQ(PollPassThru(0, 8, 0, 6, cdb, 0, 0), kStatusBadRequest);
  EXPECT_EQ(ReadDisk(0, 8, 0, plat::data_segment().data(), 1), kStatusBadRequest);
  EXPECT_EQ(PollPassThru(1, 0, 0, 6, cdb, 0, 0), kStatusBadRequest);  // no adapter 1
  EXPECT_TRUE(log.writes().empty());
}

TEST_F(ChannelBytes, OutportwWritesLowByteThenHighByte) {
  PortLog log(0x1C80, 11);
  outportw(0x1C92, 0xABCD);
  std::vector<PortWrite> expected = {{0x1C92, 0xCD}, {0x1C93, 0xAB}};
  EXPECT_EQ(log.writes(), expected);
}

TEST_F(ChannelBytes, KtopIsSegmentTimesSixteenPlusOffset) {
  EXPECT_EQ(ktop(plat::data_segment().data() + 0x10), plat::kDataSegment * 16ul + 0x10);
  // The pass-through buffer is part of the data segment, so the pointer difference is its segment
  // offset, and its physical address follows by the same sum.
  const auto offset = TempBufferOf56BytesForPassThru - plat::data_segment().data();
  EXPECT_EQ(ktop(TempBufferOf56BytesForPassThru), plat::kDataSegment * 16ul + offset);
}

TEST_F(ChannelBytes, LockMailBoxGivesUpAfterExactlyFourAttempts) {
  PortLog log(kZC80, 11);
  log.semaphore_busy = true;
  EXPECT_EQ(LockMailBox(kZC80), 0);
  // Each attempt writes 1 to the semaphore register. No 0 follows the fourth, because a caller
  // that did not get the semaphore must not release it.
  std::vector<PortWrite> four(4, W(0x0A, 0x01));
  EXPECT_EQ(log.writes(), four);
}

TEST_F(ChannelBytes, LockMailBoxTakesAFreeSemaphoreAtOnce) {
  PortLog log(kZC80, 11);
  EXPECT_EQ(LockMailBox(kZC80), 1);
  std::vector<PortWrite> one = {W(0x0A, 0x01)};
  EXPECT_EQ(log.writes(), one);
  ReleaseMailBox(kZC80);
  EXPECT_EQ(log.writes().back(), W(0x0A, 0x00));
}

TEST_F(ChannelBytes, RaiseLintRingsTheDoorbell) {
  PortLog log(kZC80, 11);
  RaiseLint(kZC80);
  std::vector<PortWrite> ring = {W(0x0D, 0x02)};
  EXPECT_EQ(log.writes(), ring);
}

TEST_F(ChannelBytes, Vexa350HandlerAcknowledgesAtItsBasePort) {
  PortLog log(kZC80, 11);
  PortLog base(kBase350, 11);
  // SetUp describes a 480, so the family flag is changed along with the handler. The
  // acknowledgement then moves from mailbox offset 0x0F to the 350's own base port, which is why a
  // second log listens there.
  Controllers[0].IsVEXA480 = 0;
  SetISRVEXA350(11, 0xF7);
  uint8_t cdb[6] = {};
  EXPECT_EQ(PollPassThru(0, 2, 0, 6, cdb, 0, 0), 0);
  std::vector<PortWrite> ack = {{kBase350, 0x01}};
  EXPECT_EQ(base.writes(), ack);
  EXPECT_TRUE(log.writes_to(0x0F, 0x0F).empty());
}

}  // namespace
