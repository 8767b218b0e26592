#include "platform/ports.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "support/wait_until.h"

namespace {

// A device that answers every read with its port's low byte plus a bias and
// remembers the last write.
class EchoDevice : public plat::PortDevice {
 public:
  explicit EchoDevice(uint8_t bias) : bias_(bias) {}
  uint8_t port_in(uint16_t port) override { return static_cast<uint8_t>((port & 0xFF) + bias_); }
  void port_out(uint16_t port, uint8_t value) override {
    last_port = port;
    last_value = value;
    ++writes;
  }
  std::atomic<uint16_t> last_port{0};
  std::atomic<uint8_t> last_value{0};
  std::atomic<int> writes{0};

 private:
  uint8_t bias_;
};

TEST(PortBus, UnclaimedPortsReadFFAndIgnoreWrites) {
  EXPECT_EQ(plat::inportb(0x5C80), 0xFF);
  plat::outportb(0x5C80, 0x12);  // nothing to receive it
  EXPECT_EQ(plat::inportb(0x5C80), 0xFF);
}

TEST(PortBus, ClaimDispatchesItsWholeRangeOnly) {
  EchoDevice dev(1);
  plat::PortClaim claim(0x6C80, 0x6C9F, dev);
  ASSERT_TRUE(claim.claimed());
  EXPECT_EQ(plat::inportb(0x6C80), 0x81);
  EXPECT_EQ(plat::inportb(0x6C9F), 0xA0);
  EXPECT_EQ(plat::inportb(0x6C7F), 0xFF);
  EXPECT_EQ(plat::inportb(0x6CA0), 0xFF);
  plat::outportb(0x6C91, 0x5A);
  EXPECT_EQ(dev.last_port, 0x6C91);
  EXPECT_EQ(dev.last_value, 0x5A);
  plat::outportb(0x6CA0, 0x77);
  EXPECT_EQ(dev.writes, 1);
}

TEST(PortBus, OverlappingClaimsAreRefused) {
  EchoDevice a(0), b(0);
  plat::PortClaim first(0x7C80, 0x7C9F, a);
  ASSERT_TRUE(first.claimed());
  struct Case {
    uint16_t lo, hi;
    bool ok;
  };
  const Case cases[] = {
      {0x7C70, 0x7C80, false}, {0x7C9F, 0x7CA5, false}, {0x7C85, 0x7C86, false},
      {0x7C00, 0x7D00, false}, {0x7C7F, 0x7C7F, true},  {0x7CA0, 0x7CA0, true},
      {0x7D10, 0x7D00, false},  // reversed range
  };
  for (const Case& c : cases) {
    plat::PortClaim second(c.lo, c.hi, b);
    EXPECT_EQ(second.claimed(), c.ok) << std::hex << c.lo << "-" << c.hi;
  }
  EXPECT_EQ(plat::inportb(0x7C85), 0x85);  // the first claim still serves its range
}

TEST(PortBus, ReleaseOnDestructionAndMove) {
  EchoDevice dev(2);
  {
    plat::PortClaim claim(0x3F0, 0x3F7, dev);
    EXPECT_EQ(plat::inportb(0x3F0), 0xF2);
    plat::PortClaim moved(std::move(claim));
    EXPECT_FALSE(claim.claimed());
    EXPECT_TRUE(moved.claimed());
    EXPECT_EQ(plat::inportb(0x3F1), 0xF3);
    plat::PortClaim assigned;
    assigned = std::move(moved);
    EXPECT_EQ(plat::inportb(0x3F2), 0xF4);
  }
  EXPECT_EQ(plat::inportb(0x3F0), 0xFF);
  plat::PortClaim again(0x3F0, 0x3F7, dev);
  EXPECT_TRUE(again.claimed());
}

TEST(PortBus, ConcurrentAccessWhileClaimsComeAndGo) {
  EchoDevice stable(0), churn(0);
  plat::PortClaim fixed(0x400, 0x40F, stable);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        if (plat::inportb(0x405) != 0x05) ++wrong;
        uint8_t v = plat::inportb(0x415);
        if (v != 0x15 && v != 0xFF) ++wrong;
        plat::outportb(0x415, 1);
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    plat::PortClaim c(0x410, 0x41F, churn);
    EXPECT_TRUE(c.claimed());
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(wrong, 0);
}

// A release clears its ports at once but returns only once an access that
// was already inside the device has left it (the device may be destroyed
// right after); meanwhile other accesses go through, a thread's very first
// among them (which takes the thread's access record).
TEST(PortBus, ReleaseWaitsForTheAccessInsideTheDevice) {
  constexpr uint16_t kHeld = 0x503;  // a read of this port waits for let_go
  class HeldDevice : public plat::PortDevice {
   public:
    uint8_t port_in(uint16_t port) override {
      if (port != kHeld) return 0x00;
      entered = true;
      while (!let_go) std::this_thread::yield();
      released_while_inside = released.load();
      return 0x42;
    }
    void port_out(uint16_t, uint8_t) override {}
    std::atomic<bool> entered{false}, let_go{false}, released{false}, released_while_inside{false};
  } dev;
  auto claim = std::make_unique<plat::PortClaim>(0x500, 0x50F, dev);
  uint8_t read = 0;
  std::thread inside([&] { read = plat::inportb(kHeld); });
  while (!dev.entered) std::this_thread::yield();
  std::thread releaser([&] {
    claim.reset();
    dev.released = true;
  });
  // Once the ports read as unclaimed, the release is under way.
  while (plat::inportb(0x504) != 0xFF) std::this_thread::yield();
  std::atomic<bool> first_access_done{false};
  std::thread newcomer([&] {
    plat::inportb(0x505);
    first_access_done = true;
  });
  const bool went_through = ztest::wait_until([&] { return first_access_done.load(); });
  dev.let_go = true;
  inside.join();
  releaser.join();
  newcomer.join();
  EXPECT_TRUE(went_through) << "a thread's first access waited for the release";
  EXPECT_EQ(read, 0x42);
  EXPECT_FALSE(dev.released_while_inside);
  EXPECT_TRUE(dev.released);
}

// A device that notes each write it is handed, and whether it came as part
// of a 32-bit write taken whole.
class WriteLog : public plat::PortDevice {
 public:
  explicit WriteLog(bool takes_dwords) : takes_dwords_(takes_dwords) {}
  uint8_t port_in(uint16_t) override { return 0; }
  void port_out(uint16_t port, uint8_t value) override { writes.push_back({port, value, false}); }
  void port_out_dword(uint16_t port, uint32_t value) override {
    if (!takes_dwords_) return plat::PortDevice::port_out_dword(port, value);
    for (uint16_t i = 0; i < 4; ++i)
      writes.push_back(
          {static_cast<uint16_t>(port + i), static_cast<uint8_t>(value >> (8 * i)), true});
  }
  struct Write {
    uint16_t port;
    uint8_t value;
    bool whole;
    bool operator==(const Write&) const = default;
  };
  std::vector<Write> writes;

 private:
  bool takes_dwords_;
};

TEST(PortBus, DwordWriteIsFourByteWritesLowestFirst) {
  struct Case {
    const char* name;
    bool takes_dwords;
    uint16_t port;  // written; the device holds 0x900 to 0x90F
    std::vector<WriteLog::Write> seen;
  };
  const Case cases[] = {
      {"the device takes it whole",
       true,
       0x904,
       {{0x904, 0x44, true}, {0x905, 0x33, true}, {0x906, 0x22, true}, {0x907, 0x11, true}}},
      {"byte by byte by default",
       false,
       0x904,
       {{0x904, 0x44, false}, {0x905, 0x33, false}, {0x906, 0x22, false}, {0x907, 0x11, false}}},
      {"past the claim's end: the device's bytes alone",
       true,
       0x90E,
       {{0x90E, 0x44, false}, {0x90F, 0x33, false}}},
      {"before the claim's start", true, 0x8FE, {{0x900, 0x22, false}, {0x901, 0x11, false}}},
  };
  for (const Case& c : cases) {
    WriteLog dev(c.takes_dwords);
    plat::PortClaim claim(0x900, 0x90F, dev);
    ASSERT_TRUE(claim.claimed());
    plat::outportl(c.port, 0x11223344);
    EXPECT_EQ(dev.writes, c.seen) << c.name;
  }
}

}  // namespace
