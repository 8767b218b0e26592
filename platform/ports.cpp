#include "platform/ports.h"

#include <mutex>
#include <shared_mutex>
#include <vector>

#include "platform/interrupts.h"

namespace plat {
namespace {

thread_local int t_port_depth = 0;

// Marks this thread as inside a port access for its lifetime.
struct Access {
  Access() { ++t_port_depth; }
  ~Access() { --t_port_depth; }
  Access(const Access&) = delete;
  Access& operator=(const Access&) = delete;
};

struct Claim {
  unsigned long id;
  uint16_t first;
  uint16_t last;
  PortDevice* device;
};

// The claims on the bus. Port accesses hold the lock shared for the whole
// device call, so a claim cannot go away (and its device be destroyed) while
// a read or write is inside the device; claiming and releasing hold it
// exclusively. Devices never do port I/O from inside a port handler, and an
// interrupt that a port access made deliverable is delivered only once the
// access has left the bus, so the shared hold never nests in a way that
// could block.
class Bus {
 public:
  unsigned long claim(uint16_t first, uint16_t last, PortDevice& device) {
    if (first > last) return 0;
    std::unique_lock l(m_);
    for (const Claim& c : claims_) {
      if (first <= c.last && c.first <= last) return 0;
    }
    unsigned long id = ++next_id_;
    claims_.push_back({id, first, last, &device});
    return id;
  }

  void release(unsigned long id) {
    std::unique_lock l(m_);
    std::erase_if(claims_, [id](const Claim& c) { return c.id == id; });
  }

  uint8_t in(uint16_t port) {
    uint8_t value = 0xFF;
    {
      Access a;
      std::shared_lock l(m_);
      if (PortDevice* d = find(port)) value = d->port_in(port);
    }
    deliver_requested();
    return value;
  }

  void out(uint16_t port, uint8_t value) {
    {
      Access a;
      std::shared_lock l(m_);
      if (PortDevice* d = find(port)) d->port_out(port, value);
    }
    deliver_requested();
  }

 private:
  PortDevice* find(uint16_t port) const {
    for (const Claim& c : claims_) {
      if (port >= c.first && port <= c.last) return c.device;
    }
    return nullptr;
  }

  std::shared_mutex m_;
  std::vector<Claim> claims_;
  unsigned long next_id_ = 0;
};

Bus& bus() {
  static Bus b;
  return b;
}

}  // namespace

uint8_t inportb(uint16_t port) { return bus().in(port); }
void outportb(uint16_t port, uint8_t value) { bus().out(port, value); }
bool in_port_access() { return t_port_depth > 0; }

PortClaim::PortClaim(uint16_t first, uint16_t last, PortDevice& device)
    : id_(bus().claim(first, last, device)) {}

PortClaim::~PortClaim() {
  if (id_ != 0) bus().release(id_);
}

PortClaim::PortClaim(PortClaim&& other) noexcept : id_(other.id_) { other.id_ = 0; }

PortClaim& PortClaim::operator=(PortClaim&& other) noexcept {
  if (this != &other) {
    if (id_ != 0) bus().release(id_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

}  // namespace plat
