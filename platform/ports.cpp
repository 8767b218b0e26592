#include "platform/ports.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/interrupts.h"

namespace plat {
namespace {

// A thread's port accesses, as the bus sees them when it releases a claim:
// `seq` is odd while the thread is inside an access. Only the thread itself
// writes it, so entering costs one store and no lock. Records are never
// freed: a thread that ends gives its record back for the next thread to
// take, so that a release can walk them, and wait on one, with no lock.
struct Reader {
  std::atomic<uint64_t> seq{0};
  int depth = 0;  // accesses this thread is inside (its own view of seq)
  std::atomic<bool> taken{true};
  Reader* next = nullptr;  // set before the record is published
};

std::atomic<Reader*> g_readers{nullptr};

Reader& take_reader() {
  for (Reader* r = g_readers.load(); r; r = r->next) {
    bool free = false;
    if (r->taken.compare_exchange_strong(free, true)) return *r;
  }
  Reader* r = new Reader;
  r->next = g_readers.load();
  while (!g_readers.compare_exchange_weak(r->next, r)) {
  }
  return *r;
}

struct ThreadReader {
  Reader& reader = take_reader();
  ThreadReader() = default;
  ~ThreadReader() { reader.taken.store(false); }
  ThreadReader(const ThreadReader&) = delete;
  ThreadReader& operator=(const ThreadReader&) = delete;
};

thread_local ThreadReader t_reader;

// Entering an access orders its store to `seq` before the device lookup.
// Where the system can have every thread of the process pass a full memory
// barrier on request (membarrier), a release asks for that instead, and
// entering costs a plain store: a release happens a few times in a run, an
// access some twenty times a block command. Signing up for such barriers
// waits for the system (tens of milliseconds), so it is done on a thread of
// its own, started by the first access; until it is done, accesses store
// with sequential consistency. A release that still finds it not done
// cannot meet an access that found it done: that access's reading of the
// flag and of its device come after the release's clearing of the port.
std::atomic<bool> g_barrier_ready{false};

void sign_up_for_barriers() {
  try {
    std::thread([] {
      if (::syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0)
        g_barrier_ready.store(true);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: accesses keep the sequentially consistent store.
  }
}

bool barrier_on_request() {
  static const bool started = (sign_up_for_barriers(), true);
  (void)started;
  return g_barrier_ready.load();
}

// Waits until every thread other than this one that was inside a port
// access when this was called has left it.
void wait_for_accesses_inside() {
  if (barrier_on_request()) ::syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
  const Reader* self = &t_reader.reader;
  for (Reader* r = g_readers.load(); r; r = r->next) {
    if (r == self) continue;
    const uint64_t seen = r->seq.load();
    if ((seen & 1) == 0) continue;
    while (r->seq.load() == seen) std::this_thread::yield();
  }
}

// Marks this thread as inside a port access for its lifetime. Entering is
// ordered before the device lookup that follows, and a release's clearing
// of the port before its reading of seq (by a sequentially consistent
// store, or by the barrier the release has every thread pass): either the
// access finds the port released, or the release sees the access and waits
// for it.
class Access {
 public:
  Access() : r_(t_reader.reader) {
    if (r_.depth++ != 0) return;
    const uint64_t inside = r_.seq.load(std::memory_order_relaxed) + 1;
    if (barrier_on_request()) {
      r_.seq.store(inside, std::memory_order_relaxed);
      std::atomic_signal_fence(std::memory_order_seq_cst);
    } else {
      r_.seq.store(inside);
    }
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
    wait_for_accesses_inside();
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
