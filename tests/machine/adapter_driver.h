// Drives an emulated adapter at the port level the way the program does:
// mailbox writes, the doorbell, pick-up polls, the completion handler.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "machine/adapter.h"
#include "platform/interrupts.h"
#include "platform/physmem.h"
#include "platform/ports.h"
#include "support/machine_fixture.h"
#include "support/wait_until.h"

namespace ztest {

using namespace std::chrono_literals;

inline constexpr uint32_t kBufferOffset = 0x1000;  // in the data segment
inline constexpr uint32_t kBuffer = uint32_t{plat::kDataSegment} * 16 + kBufferOffset;

inline std::atomic<uint16_t> g_slot_port{0};
inline std::atomic<uint16_t> g_ack_port{0};
inline std::atomic<int> g_interrupts{0};
inline std::atomic<int> g_status{-1};

// The completion handler: status from byte 7, acknowledge, end of interrupt.
inline void completion_handler() {
  g_status = plat::inportb(static_cast<uint16_t>(g_slot_port + 0x17));
  plat::outportb(g_ack_port, 0x01);
  plat::outportb(0xA0, 0x20);
  plat::outportb(0x20, 0x20);
  ++g_interrupts;
}

class Driver {
 public:
  explicit Driver(machine::Adapter& a) : a_(a), zc80_(a.port_base()) {}

  uint16_t zc80() const { return zc80_; }
  uint8_t in(uint16_t off) { return plat::inportb(static_cast<uint16_t>(zc80_ + off)); }
  void out(uint16_t off, uint8_t v) { plat::outportb(static_cast<uint16_t>(zc80_ + off), v); }
  uint8_t mb(int n) { return in(static_cast<uint16_t>(0x10 + n)); }
  void put(int n, uint8_t v) { out(static_cast<uint16_t>(0x10 + n), v); }
  void ring() { out(0x0D, 0x02); }

  // Installs the completion handler at the adapter's vector, acknowledging
  // at `ack_port` (0: the family's own port), and lets the line through.
  void hook(uint16_t ack_port = 0) {
    const machine::AdapterConfig& c = a_.config();
    g_slot_port = zc80_;
    g_ack_port =
        ack_port ? ack_port : (c.family == machine::Family::v480 ? zc80_ + 0x0F : c.base_port);
    g_interrupts = 0;
    g_status = -1;
    plat::set_vector(static_cast<uint8_t>(0x68 + c.irq), completion_handler);
    plat::outportb(0xA1, plat::inportb(0xA1) & a_.mask());
  }

  // Polls the control byte until bit 7 is clear; nullopt when it stays set.
  std::optional<uint8_t> wait_pick(std::chrono::milliseconds limit = kMustCome) {
    uint8_t v = 0;
    bool ok = ztest::wait_until([&] { return ((v = mb(1)) & 0x80) == 0; }, limit);
    if (!ok) return std::nullopt;
    return v;
  }

  bool wait_interrupts(int n) {
    return ztest::wait_until([&] { return g_interrupts >= n; }, completion_limit);
  }

  // How long a completion is waited for before a command counts as lost.
  std::chrono::milliseconds completion_limit = kMustCome;

  // Mode command or configuration query; the control byte after pick-up.
  std::optional<uint8_t> simple(uint8_t code) {
    out(0x0E, 0xFF);
    out(0x09, 0xFF);
    put(0, code);
    put(2, 0x01);
    put(1, 0x80);
    ring();
    auto c = wait_pick();
    out(0x0A, 0x00);
    return c;
  }

  // First phase of a pass-through request; the control byte at pick-up.
  std::optional<uint8_t> pass_first(int target, uint8_t direction, const std::vector<uint8_t>& cdb,
                                    std::chrono::milliseconds limit = kMustCome) {
    put(1, 0x00);
    put(0, 0x20);
    put(2, direction);
    put(3, static_cast<uint8_t>(cdb.size()));
    for (size_t i = 0; i < cdb.size(); ++i) put(static_cast<int>(4 + i), cdb[i]);
    put(1, static_cast<uint8_t>(0x80 + (direction ? 0x08 : 0) + target));
    ring();
    return wait_pick(limit);
  }

  void outportw(uint16_t off, uint16_t v) {
    out(off, static_cast<uint8_t>(v));
    out(static_cast<uint16_t>(off + 1), static_cast<uint8_t>(v >> 8));
  }

  std::optional<uint8_t> pass_second(int target, uint32_t address, uint32_t count) {
    outportw(0x12, static_cast<uint16_t>(address));
    outportw(0x14, static_cast<uint16_t>(address >> 16));
    outportw(0x16, static_cast<uint16_t>(count));
    outportw(0x18, static_cast<uint16_t>(count >> 16));
    put(1, static_cast<uint8_t>(0x80 + target));
    return wait_pick();
  }

  // A whole pass-through request with the completion wait: the status, or
  // -1 when it never completed, or 0x100 | control when it was refused.
  int pass_through(int target, uint8_t direction, const std::vector<uint8_t>& cdb,
                   uint32_t address = 0, uint32_t count = 0) {
    int before = g_interrupts;
    out(0x0A, 0x01);
    auto c = pass_first(target, direction, cdb);
    if (!c) return -1;
    if (*c & 0x40) {
      out(0x0A, 0x00);
      return 0x100 | *c;
    }
    if (direction && !pass_second(target, address, count)) return -1;
    out(0x0A, 0x00);
    if (!wait_interrupts(before + 1)) return -1;
    return g_status;
  }

  // Block read (0x08) or write (0x0A) with the completion wait.
  int block(uint8_t code, int target, uint32_t lba, uint32_t address, uint8_t count) {
    int before = g_interrupts;
    out(0x0A, 0x01);
    put(0, code);
    put(1, static_cast<uint8_t>(target + 0x80));
    for (int n = 2; n <= 5; ++n) put(n, 0);
    for (int i = 0; i < 4; ++i) put(6 + i, static_cast<uint8_t>(lba >> (8 * i)));
    for (int i = 0; i < 4; ++i) put(10 + i, static_cast<uint8_t>(address >> (8 * i)));
    put(14, count);
    put(15, 0);
    ring();
    if (!wait_pick()) return -1;
    out(0x0A, 0x00);
    if (!wait_interrupts(before + 1)) return -1;
    return g_status;
  }

 private:
  machine::Adapter& a_;
  uint16_t zc80_;
};

inline uint8_t* buffer(uint32_t offset = kBufferOffset) {
  return plat::data_segment().data() + offset;
}

}  // namespace ztest
