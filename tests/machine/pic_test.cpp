/*
 * Drives the emulated pair of interrupt controllers through its ports and checks when a raised
 * line reaches its handler. A test installs a handler, opens the line in the mask and raises it;
 * the handler runs while the test waits, notes its vector and normally ends the interrupt at the
 * controllers. Tests and handlers communicate through the globals below, and SetUp resets these
 * together with the vectors and controllers, which are shared by all tests.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/interrupts.h"
#include "platform/pic.h"
#include "platform/ports.h"
#include "support/wait_until.h"

namespace {

using testsupport::wait_until;

// Atomic because the handlers change it while the test thread polls it.
std::atomic<int> g_calls{0};
std::atomic<int> g_last_vector{-1};
std::atomic<bool> g_send_eoi{true};
std::vector<int> g_order;  // written only inside handlers (serialised by the gate)

// Raises g_calls last, so a test that sees the new count also finds g_order and g_last_vector
// filled in and the end-of-interrupt commands sent.
void record(int vector) {
  g_order.push_back(vector);
  g_last_vector = vector;
  if (g_send_eoi) {
    // Vectors from 0x70 belong to the second controller, which reaches the processor through the
    // first. Both have the line in service, so both need an end command.
    if (vector >= 0x70) plat::outportb(0xA0, 0x20);
    plat::outportb(0x20, 0x20);
  }
  ++g_calls;
}
void h73() { record(0x73); }
void h72() { record(0x72); }
void h0d() { record(0x0D); }

class PicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::reset_vectors();
    plat::pic_reset();
    g_calls = 0;
    g_last_vector = -1;
    g_send_eoi = true;
    g_order.clear();
  }
  // Resets the controllers first, which masks the second controller's lines again before the
  // handlers are removed.
  void TearDown() override {
    plat::pic_reset();
    plat::reset_vectors();
  }
  // A fixed pause for showing that something does not happen; things that must happen are awaited
  // with wait_until.
  static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }
};

TEST_F(PicTest, PowerOnMasksAndVectors) {
  // 0xFB leaves only bit 2 clear, the cascade line, so the second controller can get through once
  // its own mask opens.
  EXPECT_EQ(plat::pic_mask(0), 0xFB);
  EXPECT_EQ(plat::pic_mask(1), 0xFF);
  EXPECT_EQ(plat::inportb(0x21), 0xFB);
  EXPECT_EQ(plat::inportb(0xA1), 0xFF);
  struct Case {
    int line;
    uint8_t vector;
  };
  for (Case c : {Case{0, 0x08}, Case{5, 0x0D}, Case{7, 0x0F}, Case{8, 0x70}, Case{11, 0x73}, Case{15, 0x77}}) {
    EXPECT_EQ(plat::pic_vector(c.line), c.vector) << c.line;
  }
}

TEST_F(PicTest, MaskRegistersReadBackWhatWasWritten) {
  plat::outportb(0xA1, 0x5A);
  plat::outportb(0x21, 0xA5);
  EXPECT_EQ(plat::inportb(0xA1), 0x5A);
  EXPECT_EQ(plat::inportb(0x21), 0xA5);
  plat::outportb(0xA1, plat::inportb(0xA1) & 0xF7);  // the adapter layer's AND
  EXPECT_EQ(plat::pic_mask(1), 0x52);
}

TEST_F(PicTest, MaskedLineWaitsUntilUnmaskedThenIsDeliveredAndEnded) {
  plat::set_vector(0x73, h73);
  plat::pic_raise(11);
  settle();
  EXPECT_EQ(g_calls, 0);
  EXPECT_EQ(plat::pic_pending(1), 0x08);
  plat::outportb(0xA1, 0xF7);
  ASSERT_TRUE(wait_until([] { return g_calls == 1; }));
  EXPECT_EQ(g_last_vector, 0x73);
  ASSERT_TRUE(wait_until([] { return plat::pic_in_service(1) == 0 && plat::pic_in_service(0) == 0; }));
  EXPECT_EQ(plat::pic_pending(1), 0);
}

TEST_F(PicTest, InServiceLineBlocksUntilEndOfInterrupt) {
  plat::set_vector(0x73, h73);
  plat::outportb(0xA1, 0xF7);
  g_send_eoi = false;
  plat::pic_raise(11);
  ASSERT_TRUE(wait_until([] { return g_calls == 1; }));
  EXPECT_EQ(plat::pic_in_service(1), 0x08);
  EXPECT_EQ(plat::pic_in_service(0), 0x04);  // cascade line
  // Raised again while still in service: the request is remembered, not lost, and is delivered
  // after both controllers have been told that the first one ended.
  plat::pic_raise(11);
  settle();
  EXPECT_EQ(g_calls, 1);
  // OCW3 reads of the request and in-service registers.
  plat::outportb(0xA0, 0x0A);
  EXPECT_EQ(plat::inportb(0xA0), 0x08);
  plat::outportb(0xA0, 0x0B);
  EXPECT_EQ(plat::inportb(0xA0), 0x08);
  plat::outportb(0xA0, 0x20);
  settle();
  EXPECT_EQ(g_calls, 1);  // the first controller still has the cascade line in service
  plat::outportb(0x20, 0x20);
  ASSERT_TRUE(wait_until([] { return g_calls == 2; }));
}

TEST_F(PicTest, HigherPriorityLineGoesFirst) {
  plat::set_vector(0x73, h73);
  plat::set_vector(0x72, h72);
  plat::pic_raise(11);  // both wait behind the mask
  plat::pic_raise(10);
  settle();
  plat::outportb(0xA1, 0xF3);
  ASSERT_TRUE(wait_until([] { return g_calls == 2; }));
  EXPECT_EQ(g_order, (std::vector<int>{0x72, 0x73}));
}

TEST_F(PicTest, DisabledGateHoldsDelivery) {
  plat::set_vector(0x73, h73);
  plat::outportb(0xA1, 0xF7);
  plat::disable();
  plat::pic_raise(11);
  settle();
  EXPECT_EQ(g_calls, 0);
  plat::enable();
  ASSERT_TRUE(wait_until([] { return g_calls == 1; }));
}

TEST_F(PicTest, LineOfFirstControllerUsesItsVectorAndMask) {
  plat::set_vector(0x0D, h0d);
  plat::pic_raise(5);
  settle();
  EXPECT_EQ(g_calls, 0);
  // 0xDB is the power-on mask 0xFB with bit 5 cleared as well.
  plat::outportb(0x21, 0xDB);
  ASSERT_TRUE(wait_until([] { return g_calls == 1; }));
  EXPECT_EQ(g_last_vector, 0x0D);
}

TEST_F(PicTest, InterruptWithoutHandlerIsEndedByDefault) {
  plat::outportb(0xA1, 0xF7);
  plat::pic_raise(11);
  // The default end goes to the second controller, then to the first
  // (cascade line 2): both end up with nothing in service.
  ASSERT_TRUE(wait_until([] {
    return plat::pic_in_service(1) == 0 && plat::pic_pending(1) == 0 && plat::pic_in_service(0) == 0;
  }));
  // A line left in service would block this second interrupt, so its arrival confirms the default
  // end.
  plat::set_vector(0x73, h73);
  plat::pic_raise(11);
  ASSERT_TRUE(wait_until([] { return g_calls == 1; }));
}

TEST_F(PicTest, SpecificEndOfInterrupt) {
  plat::set_vector(0x73, h73);
  plat::outportb(0xA1, 0xF7);
  g_send_eoi = false;
  plat::pic_raise(11);
  ASSERT_TRUE(wait_until([] { return g_calls == 1; }));
  plat::outportb(0xA0, 0x62);  // specific EOI for another line: no effect
  EXPECT_EQ(plat::pic_in_service(1), 0x08);
  plat::outportb(0xA0, 0x63);
  plat::outportb(0x20, 0x62);
  EXPECT_EQ(plat::pic_in_service(1), 0);
  EXPECT_EQ(plat::pic_in_service(0), 0);
}

TEST_F(PicTest, InitialisationSequenceMovesTheVectorBase) {
  plat::outportb(0xA0, 0x11);  // ICW1 with ICW4
  plat::outportb(0xA1, 0x28);  // ICW2: base 0x28
  plat::outportb(0xA1, 0x02);  // ICW3
  plat::outportb(0xA1, 0x01);  // ICW4
  EXPECT_EQ(plat::pic_vector(11), 0x2B);
  EXPECT_EQ(plat::pic_mask(1), 0x00);  // ICW1 clears the mask
  // After the last initialisation word, the same port takes the mask again.
  plat::outportb(0xA1, 0xFF);
  EXPECT_EQ(plat::pic_mask(1), 0xFF);
  plat::pic_reset();
  EXPECT_EQ(plat::pic_vector(11), 0x73);
}

TEST_F(PicTest, CascadeLineCannotBeRaisedByADevice) {
  plat::pic_raise(2);
  plat::pic_raise(-1);
  plat::pic_raise(16);
  EXPECT_EQ(plat::pic_pending(0), 0);
  EXPECT_EQ(plat::pic_pending(1), 0);
}

}  // namespace
