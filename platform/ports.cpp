#include "platform/ports.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/interrupts.h"

namespace plat {
namespace {

// A thread's port accesses, as the bus sees them when it releases a claim:
// `seq` is odd while the thread is inside an access. Only the thread itself
// writes it, so entering costs one store and no lock. The records live as
// long as the process: a thread that ends gives its record back for the
// next thread to take, so that a release can walk them.
struct Reader {
  std::atomic<uint64_t> seq{0};
  int depth = 0;  // accesses this thread is inside (its own view of seq)
  bool taken = true;
};

class Readers {
 public:
  Reader& take() {
    std::lock_guard l(m_);
    for (Reader& r : records_) {
      if (!r.taken) {
        r.taken = true;
        return r;
      }
    }
    return records_.emplace_back();  // a deque keeps the others where they are
  }
  void give_back(Reader& r) {
    std::lock_guard l(m_);
    r.taken = false;
  }
  // Waits until every thread other than `self` that was inside a port access
  // when this was called has left it. The wait holds no lock: a thread
  // inside an access may wait for another thread's first access, which
  // takes a record. Records are never destroyed, and one given back and
  // taken again meanwhile has left the access it was in.
  void wait_for_accesses_inside(const Reader& self) {
    std::vector<std::pair<const Reader*, uint64_t>> inside;
    {
      std::lock_guard l(m_);
      for (const Reader& r : records_) {
        const uint64_t seen = r.seq.load();
        if (&r != &self && (seen & 1) != 0) inside.emplace_back(&r, seen);
      }
    }
    for (const auto& [r, seen] : inside)
      while (r->seq.load() == seen) std::this_thread::yield();
  }

 private:
  std::mutex m_;
  std::deque<Reader> records_;
};

// Never destroyed: a thread may end, and give its record back, while the
// process's static objects are being destroyed.
Readers& readers() {
  union Kept {
    Readers readers;
    Kept() : readers() {}
    ~Kept() {}
  };
  static Kept kept;
  return kept.readers;
}

struct ThreadReader {
  Reader& reader = readers().take();
  ThreadReader() = default;
  ~ThreadReader() { readers().give_back(reader); }
  ThreadReader(const ThreadReader&) = delete;
  ThreadReader& operator=(const ThreadReader&) = delete;
};

thread_local ThreadReader t_reader;

// Marks this thread as inside a port access for its lifetime. Entering is a
// sequentially consistent store, ordered before the device lookup that
// follows, as a release's clearing of the port is before its reading of
// seq: either the access finds the port released, or the release sees the
// access and waits for it.
class Access {
 public:
  Access() : r_(t_reader.reader) {
    if (r_.depth++ == 0) r_.seq.store(r_.seq.load(std::memory_order_relaxed) + 1);
  }
  ~Access() {
    if (--r_.depth == 0)
      r_.seq.store(r_.seq.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }
  Access(const Access&) = delete;
  Access& operator=(const Access&) = delete;

 private:
  Reader& r_;
};

struct Claim {
  unsigned long id;
  uint16_t first;
  uint16_t last;
};

// The claims on the bus: one device pointer per port, read without a lock.
// Claiming and releasing take m_; a release clears its ports and then waits
// until no access that may have found them is still inside the device, so a
// device is never called once its claim is gone. Devices never do port I/O
// from inside a port handler, and an interrupt that a port access made
// deliverable is delivered only once the access has left the bus.
class Bus {
 public:
  unsigned long claim(uint16_t first, uint16_t last, PortDevice& device) {
    if (first > last) return 0;
    std::lock_guard l(m_);
    for (const Claim& c : claims_) {
      if (first <= c.last && c.first <= last) return 0;
    }
    unsigned long id = ++next_id_;
    claims_.push_back({id, first, last});
    for (uint32_t p = first; p <= last; ++p) devices_[p].store(&device);
    return id;
  }

  void release(unsigned long id) {
    {
      std::lock_guard l(m_);
      auto it =
          std::find_if(claims_.begin(), claims_.end(), [id](const Claim& c) { return c.id == id; });
      if (it == claims_.end()) return;
      for (uint32_t p = it->first; p <= it->last; ++p) devices_[p].store(nullptr);
      claims_.erase(it);
    }
    readers().wait_for_accesses_inside(t_reader.reader);
  }

  uint8_t in(uint16_t port) {
    uint8_t value = 0xFF;
    {
      Access a;
      if (PortDevice* d = devices_[port].load()) value = d->port_in(port);
    }
    deliver_requested();
    return value;
  }

  void out(uint16_t port, uint8_t value) {
    {
      Access a;
      if (PortDevice* d = devices_[port].load()) d->port_out(port, value);
    }
    deliver_requested();
  }

  void out_dword(uint16_t port, uint32_t value) {
    const uint32_t last = uint32_t{port} + kPortDwordBytes - 1;
    bool whole = false;
    {
      Access a;
      PortDevice* d = last <= 0xFFFF ? devices_[port].load() : nullptr;
      whole = d != nullptr;
      for (uint32_t p = uint32_t{port} + 1; whole && p <= last; ++p)
        whole = devices_[p].load() == d;
      if (whole) d->port_out_dword(port, value);
    }
    if (!whole) {
      for (uint32_t p = port, shift = 0; p <= std::min<uint32_t>(last, 0xFFFF); ++p, shift += 8)
        out(static_cast<uint16_t>(p), static_cast<uint8_t>(value >> shift));
      return;
    }
    deliver_requested();
  }

 private:
  std::mutex m_;
  std::vector<Claim> claims_;
  unsigned long next_id_ = 0;
  std::array<std::atomic<PortDevice*>, 0x10000> devices_{};
};

Bus& bus() {
  static Bus b;
  return b;
}

}  // namespace

uint8_t inportb(uint16_t port) { return bus().in(port); }
void outportb(uint16_t port, uint8_t value) { bus().out(port, value); }
void outportl(uint16_t port, uint32_t value) { bus().out_dword(port, value); }

void PortDevice::port_out_dword(uint16_t port, uint32_t value) {
  for (uint16_t i = 0; i < kPortDwordBytes; ++i)
    port_out(static_cast<uint16_t>(port + i), static_cast<uint8_t>(value >> (8 * i)));
}
bool in_port_access() { return t_reader.reader.depth > 0; }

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
