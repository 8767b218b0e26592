#include "platform/pic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/interrupts.h"
#include "platform/ports.h"
#include "support/wait_until.h"

namespace {

using ztest::wait_until;

std::atomic<int> g_calls{0};
std::atomic<int> g_last_vector{-1};
std::atomic<bool> g_send_eoi{true};
std::vector<int> g_order;  // written only inside handlers (serialised by the gate)
// Broken promises of the gate, seen from inside a handler.
std::atomic<int> g_running{0};
std::atomic<bool> g_overlap{false};        // two handlers at once
std::atomic<bool> g_flow_disabled{false};  // set by a test while its main flow holds the gate
std::atomic<bool> g_ran_disabled{false};   // a handler ran inside that section
std::atomic<std::thread::id> g_handler_thread{};

void record(int vector) {
  if (g_running.fetch_add(1) != 0) g_overlap = true;
  if (g_flow_disabled) g_ran_disabled = true;
  g_handler_thread = std::this_thread::get_id();
  g_order.push_back(vector);
  g_last_vector = vector;
  if (g_send_eoi) {
    if (vector >= 0x70) plat::outportb(0xA0, 0x20);
    plat::outportb(0x20, 0x20);
  }
  g_running.fetch_sub(1);
  ++g_calls;
}
// The sentinel's handler: line 1 (vector 09h), ended at once.
std::atomic<int> g_sentinels{0};
void sentinel() {
  ++g_sentinels;
  plat::outportb(0x20, 0x20);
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
    g_overlap = false;
    g_flow_disabled = false;
    g_ran_disabled = false;
  }
  void TearDown() override {
    EXPECT_FALSE(g_overlap) << "two handlers ran at once";
    EXPECT_FALSE(g_ran_disabled) << "a handler ran inside a disabled section";
    plat::pic_reset();
    plat::reset_vectors();
  }
  // What was raised before has been delivered, or is waiting: line 1, of
  // higher priority than every line the tests raise, is unmasked, raised
  // and seen to run (the controllers serve requests in order of priority,
  // so a deliverable request raised earlier would have gone first).
  static void settle() {
    plat::set_vector(0x09, sentinel);
    const uint8_t mask = plat::inportb(0x21);
    plat::outportb(0x21, mask & 0xFD);
    const int before = g_sentinels;
    plat::pic_raise(1);
    EXPECT_TRUE(wait_until([&] { return g_sentinels == before + 1; })) << "the sentinel never ran";
    plat::outportb(0x21, mask);
  }
};

TEST_F(PicTest, PowerOnMasksAndVectors) {
  EXPECT_EQ(plat::pic_mask(0), 0xFB);
  EXPECT_EQ(plat::pic_mask(1), 0xFF);
  EXPECT_EQ(plat::inportb(0x21), 0xFB);
  EXPECT_EQ(plat::inportb(0xA1), 0xFF);
  struct Case {
    int line;
    uint8_t vector;
  };
  for (Case c : {Case{0, 0x08}, Case{5, 0x0D}, Case{7, 0x0F}, Case{8, 0x70}, Case{11, 0x73},
                 Case{15, 0x77}}) {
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
  ASSERT_TRUE(
      wait_until([] { return plat::pic_in_service(1) == 0 && plat::pic_in_service(0) == 0; }));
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

// The controllers have no thread of their own: a device thread that raises
// an unmasked line runs the handler itself before the raise returns; with
// the main flow in a disabled section the interrupt waits, and enable()
// runs it, once, before it returns.
TEST_F(PicTest, RaiseDeliversOnTheRaisingThreadOrWhenTheGateOpens) {
  plat::set_vector(0x73, h73);
  plat::outportb(0xA1, 0xF7);
  std::thread::id device_thread;
  std::thread([&] {
    device_thread = std::this_thread::get_id();
    plat::pic_raise(11);
  }).join();
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(g_handler_thread.load(), device_thread);

  plat::disable();
  g_flow_disabled = true;
  // No handler runs in a disabled section, a sentinel's neither: the raise
  // has returned, and the request waits.
  std::thread([] { plat::pic_raise(11); }).join();
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(plat::pic_pending(1), 0x08);
  g_flow_disabled = false;
  plat::enable();
  EXPECT_EQ(g_calls, 2);
  EXPECT_EQ(g_handler_thread.load(), std::this_thread::get_id());
  settle();
  EXPECT_EQ(g_calls, 2);
  EXPECT_EQ(plat::pic_pending(1), 0);
  EXPECT_EQ(plat::pic_in_service(1), 0);
}

// A device that raises its line from inside its own port handler, with its
// lock held (as a device that completes on a port read does), while the
// completion handler reads that same port: the interrupt must wait until
// the port access has left the device.
class RaisingPort : public plat::PortDevice {
 public:
  static constexpr uint16_t kPort = 0x2C80;
  RaisingPort() : claim_(kPort, kPort, *this) {}
  uint8_t port_in(uint16_t) override {
    std::unique_lock l(m_, std::try_to_lock);
    if (!l.owns_lock()) {
      nested = true;  // the handler ran inside the access
      return 0xEE;
    }
    if (raise_on_read.exchange(false)) plat::pic_raise(11);
    return 0x5A;
  }
  void port_out(uint16_t, uint8_t) override {}
  std::atomic<bool> raise_on_read{false};
  std::atomic<bool> nested{false};

 private:
  std::mutex m_;
  plat::PortClaim claim_;
};

std::atomic<int> g_read_in_handler{-1};
void reads_the_device() {
  g_read_in_handler = plat::inportb(RaisingPort::kPort);
  record(0x73);
}

TEST_F(PicTest, RaiseInsideAPortAccessIsDeliveredAsTheAccessEnds) {
  RaisingPort device;
  plat::set_vector(0x73, reads_the_device);
  plat::outportb(0xA1, 0xF7);
  device.raise_on_read = true;
  EXPECT_EQ(plat::inportb(RaisingPort::kPort), 0x5A);
  EXPECT_EQ(g_calls, 1);
  EXPECT_FALSE(device.nested);
  EXPECT_EQ(g_read_in_handler, 0x5A);
}

// A delivery that finds the gate held by another delivery (a timer tick
// whose handler is still running) is made by that thread as it opens the
// gate, after the tick's handler and never beside it.
std::atomic<bool> g_tick_release{false};
std::atomic<bool> g_tick_running{false};
void slow_tick() {
  if (g_running.fetch_add(1) != 0) g_overlap = true;
  g_tick_running = true;
  while (!g_tick_release) std::this_thread::yield();
  g_running.fetch_sub(1);
}

TEST_F(PicTest, RaiseWhileAnotherHandlerRunsIsDeliveredAfterIt) {
  plat::set_vector(0x73, h73);
  plat::set_vector(0x1C, slow_tick);
  plat::outportb(0xA1, 0xF7);
  g_tick_release = false;
  g_tick_running = false;
  std::thread tick([] { plat::deliver_interrupt(0x1C); });
  ASSERT_TRUE(wait_until([] { return g_tick_running.load(); }));
  // While the tick's handler holds the gate no other runs (a sentinel
  // neither): the raise has returned and its request waits for the gate.
  std::thread([] { plat::pic_raise(11); }).join();
  EXPECT_EQ(g_calls, 0);
  auto tick_thread = tick.get_id();
  g_tick_release = true;
  tick.join();
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(g_handler_thread.load(), tick_thread);
}

// Many deliveries from a device thread while the main flow keeps entering
// and leaving disabled sections: each raise is delivered exactly once,
// never inside a section, never beside another handler.
TEST_F(PicTest, DeliveriesRaceTheMainFlowsDisabledSections) {
  constexpr int kRaises = 2000;
  plat::set_vector(0x73, h73);
  plat::outportb(0xA1, 0xF7);
  std::atomic<bool> done{false};
  std::atomic<bool> lost{false};
  std::thread device([&] {
    for (int i = 0; i < kRaises && !lost; ++i) {
      plat::pic_raise(11);
      if (!wait_until([i] { return g_calls > i; })) lost = true;
    }
    done = true;
  });
  // Each section is held for a moment without yielding: beside busy
  // threads on a loaded machine, a thread that yields fifty times a section
  // is run last every time, and the 2000 raises took minutes.
  while (!done) {
    plat::disable();
    g_flow_disabled = true;
    const auto held_until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
    while (std::chrono::steady_clock::now() < held_until) {
    }
    g_flow_disabled = false;
    plat::enable();
  }
  device.join();
  EXPECT_FALSE(lost);
  EXPECT_EQ(g_calls, kRaises);
}

TEST_F(PicTest, LineOfFirstControllerUsesItsVectorAndMask) {
  plat::set_vector(0x0D, h0d);
  plat::pic_raise(5);
  settle();
  EXPECT_EQ(g_calls, 0);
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
    return plat::pic_in_service(1) == 0 && plat::pic_pending(1) == 0 &&
           plat::pic_in_service(0) == 0;
  }));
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
