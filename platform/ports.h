// The I/O port bus: single-byte port reads and writes dispatched to the
// devices that claimed the port. Unclaimed ports read 0xFF; writes to them
// are ignored.
#pragma once
#include <cstdint>

namespace plat {

uint8_t inportb(uint16_t port);
void outportb(uint16_t port, uint8_t value);
// A 32-bit write (the processor's OUT DX, EAX): ports port to port + 3 take
// the value's bytes, lowest first, in one bus access, as a device sees four
// byte writes in that order with no other access between them. Where the
// four ports are not all one device's, each byte goes alone.
void outportl(uint16_t port, uint32_t value);
inline constexpr uint16_t kPortDwordBytes = 4;

// Whether this thread is inside a port read or write (in a device's port
// handler), where it may hold the device's locks.
bool in_port_access();

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t port_in(uint16_t port) = 0;
  virtual void port_out(uint16_t port, uint8_t value) = 0;
  // A 32-bit write to ports port to port + 3 (outportl). By default the
  // four byte writes, lowest port first; a device may take them at once.
  virtual void port_out_dword(uint16_t port, uint32_t value);
};

// A claim of ports first..last (inclusive) for a device; released when the
// claim is destroyed. A range overlapping an existing claim is refused
// (claimed() is false then). Releasing waits for port accesses already inside
// the device, so a device releases its claims first thing in its destructor
// (or holds them as its last members) and is never called once they are gone.
// The bus is safe to use from any thread; a device must not do port I/O from
// inside its own port handlers.
class PortClaim {
 public:
  PortClaim() = default;
  PortClaim(uint16_t first, uint16_t last, PortDevice& device);
  ~PortClaim();
  PortClaim(const PortClaim&) = delete;
  PortClaim& operator=(const PortClaim&) = delete;
  PortClaim(PortClaim&& other) noexcept;
  PortClaim& operator=(PortClaim&& other) noexcept;
  bool claimed() const { return id_ != 0; }

 private:
  unsigned long id_ = 0;
};

}  // namespace plat
