// A minimal stand-in for an adapter's slot ports that records every write in
// order, for tests of the exact byte sequences the channel writes. It picks
// a command up when the control byte is read after the doorbell (or, for a
// second phase, after bit 7 was set again), and raises the completion
// interrupt on its line once the last phase was picked up.
#pragma once
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <ostream>
#include <utility>
#include <vector>

#include "platform/pic.h"
#include "platform/ports.h"

namespace ztest {

struct PortWrite {
  uint16_t port;
  uint8_t value;
  bool operator==(const PortWrite&) const = default;
};

inline void PrintTo(const PortWrite& w, std::ostream* os) {
  char text[24];
  std::snprintf(text, sizeof text, "%04X<-%02X", w.port, w.value);
  *os << text;
}

class PortLog : public plat::PortDevice {
 public:
  PortLog(uint16_t zc80, int line) : zc80_(zc80), line_(line), claim_(zc80, zc80 + 0x1F, *this) {}

  uint8_t port_in(uint16_t port) override {
    std::lock_guard l(m_);
    unsigned off = port - zc80_;
    if (off == 0x0A) return semaphore_busy ? 0x02 : 0x00;
    if (off == 0x11 && (regs_[0x11] & 0x80) && doorbell_ && !never_pick_up) {
      regs_[0x11] &= 0x7F;
      if (refuse) regs_[0x11] |= 0x40;
      bool data_phase_follows = regs_[0x10] == 0x20 && phase_ == 0 && (regs_[0x11] & 0x08);
      phase_++;
      if (!refuse && !data_phase_follows && regs_[0x10] != 0x00 && regs_[0x10] != 0x04) {
        regs_[0x17] = status;
        plat::pic_raise(line_);
      }
    }
    return regs_[off];
  }

  void port_out(uint16_t port, uint8_t value) override {
    std::lock_guard l(m_);
    writes_.push_back({port, value});
    unsigned off = port - zc80_;
    regs_[off] = value;
    if (off == 0x0D && value == 0x02) {
      doorbell_ = true;
      phase_ = 0;
    }
  }

  std::vector<PortWrite> writes() const {
    std::lock_guard l(m_);
    return writes_;
  }
  // The writes of the main flow: all but the handler's acknowledgement,
  // which may come before or after the semaphore is released.
  std::vector<PortWrite> flow_writes() const {
    std::vector<PortWrite> out;
    for (const PortWrite& w : writes())
      if (w.port != zc80_ + 0x0F) out.push_back(w);
    return out;
  }
  // Only the writes to ports first..last.
  std::vector<PortWrite> writes_to(unsigned first, unsigned last) const {
    std::vector<PortWrite> out;
    for (const PortWrite& w : writes())
      if (w.port >= zc80_ + first && w.port <= zc80_ + last) out.push_back(w);
    return out;
  }
  void set_reg(unsigned off, uint8_t value) {
    std::lock_guard l(m_);
    regs_[off] = value;
  }

  bool semaphore_busy = false;
  bool never_pick_up = false;
  bool refuse = false;
  uint8_t status = 0;

 private:
  mutable std::mutex m_;
  uint16_t zc80_;
  int line_;
  uint8_t regs_[0x20] = {};
  bool doorbell_ = false;
  int phase_ = 0;
  std::vector<PortWrite> writes_;
  plat::PortClaim claim_;
};

}  // namespace ztest
