/*
 * Models a disk adapter that a program drives through I/O ports. The program fills a 16-byte
 * mailbox and rings a doorbell; serve_doorbell then carries the command out, either on the writing
 * thread or on the firmware thread, and leaves the result in the mailbox. Block and pass-through
 * commands end with an interrupt, raised only once m_ is released. m_ guards registers, mailbox,
 * faults and counters, targets_m_ guards the devices, and the two are never held together. While
 * m_ is released for device work, serving_ keeps a second command from starting.
 */
#include "machine/adapter.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/physmem.h"
#include "platform/pic.h"
#include "platform/spin_wait.h"

namespace machine {
namespace {

constexpr uint8_t kSlotId0 = 0x47;
constexpr uint8_t kSlotId1 = 0x56;
constexpr uint8_t kSlotId3 = 0x00;

// These bits belong to mailbox byte 1. The program sets bit 7 to hand the mailbox over and the
// firmware clears it on taking the command, so the bit tells whose turn it is.
constexpr uint8_t kHandOver = 0x80;   // control byte bit 7
constexpr uint8_t kRefused = 0x40;    // bit 6
constexpr uint8_t kDataPhase = 0x08;  // bit 3
constexpr uint8_t kNoRestart = 0x01;  // bit 0 after the mode command

constexpr uint16_t kSemaphore = 0x0A;
constexpr uint16_t kLocalInterrupt = 0x0D;
constexpr uint16_t kAcknowledge = 0x0F;
constexpr uint16_t kMailbox = 0x10;
constexpr uint16_t kSlotPorts = 0x20;
constexpr uint16_t kBasePorts = 8;
// A command block starts at mailbox byte 4, so 12 bytes reach exactly to the end of the 16.
constexpr size_t kMaxCdb = 12;

// A second phase that never comes is given up after this long.
constexpr auto kSecondPhaseLimit = std::chrono::seconds(10);

// Lowest byte first: 78 56 34 12 gives 0x12345678. Each byte is widened before its shift, so that
// a top byte of 0x80 or more does not overflow a signed int. `at` must not exceed 12.
uint32_t le32(const std::array<uint8_t, 16>& mb, size_t at) {
  return uint32_t{mb[at]} | uint32_t{mb[at + 1]} << 8 | uint32_t{mb[at + 2]} << 16 |
         uint32_t{mb[at + 3]} << 24;
}

}  // namespace

// The firmware thread already runs when the ports are claimed, so an access may arrive at once. On
// failure `error` is set and the half-made adapter is destroyed, which stops the thread and drops
// any claim it had.
std::unique_ptr<Adapter> Adapter::create(const AdapterConfig& config, std::string& error) {
  std::unique_ptr<Adapter> a(new Adapter(config));
  uint16_t base = a->port_base();
  a->slot_ports_ = plat::PortClaim(base, static_cast<uint16_t>(base + kSlotPorts - 1), *a);
  if (!a->slot_ports_.claimed()) {
    error = "the ports of slot " + std::to_string(config.slot) + " are already in use";
    return nullptr;
  }
  if (config.family == Family::v350 && config.base_port != 0) {
    a->base_ports_ = plat::PortClaim(config.base_port,
                                     static_cast<uint16_t>(config.base_port + kBasePorts - 1), *a);
    if (!a->base_ports_.claimed()) {
      char text[8];
      std::snprintf(text, sizeof text, "0x%X", config.base_port);
      error = std::string("base port ") + text + " of the adapter in slot " +
              std::to_string(config.slot) + " is already in use";
      return nullptr;
    }
  }
  return a;
}

Adapter::Adapter(const AdapterConfig& config) : config_(config) {
  // Started in the constructor's body, when the members run() uses have been initialised.
  firmware_ = std::jthread([this](std::stop_token st) { run(st); });
}

// The order matters: the ports go first so that no new command comes in, then the thread is
// joined, and only then are the targets flushed, after the last write a command could make.
Adapter::~Adapter() {
  base_ports_ = plat::PortClaim();
  slot_ports_ = plat::PortClaim();
  firmware_.request_stop();
  if (firmware_.joinable()) firmware_.join();
  flush_targets();
}

// All bits set but the one of this interrupt within its controller of eight lines: irq 11 is bit 3
// and gives 0xF7.
uint8_t Adapter::mask() const {
  int bit = config_.irq >= 8 ? config_.irq - 8 : config_.irq;
  return static_cast<uint8_t>(~(1u << (bit & 7)));
}

void Adapter::attach(int target, std::unique_ptr<Target> device) {
  if (target < 0 || target >= kTargets) return;
  // Declared outside the locked scope so that the replaced device is destroyed after the lock is
  // released. The exchange itself waits for a running command, which holds targets_m_ while it
  // uses the device.
  std::unique_ptr<Target> old;
  {
    std::lock_guard l(targets_m_);
    old = std::exchange(targets_[static_cast<size_t>(target)], std::move(device));
  }
}

// The pointer outlives the lock: it stays valid only until another device is attached in its
// place.
Target* Adapter::target(int t) {
  if (t < 0 || t >= kTargets) return nullptr;
  std::lock_guard l(targets_m_);
  return targets_[static_cast<size_t>(t)].get();
}

// ---- fault injection --------------------------------------------------------

void Adapter::inject_status(uint8_t status, CommandMatch match, int times) {
  std::lock_guard l(m_);
  // Faults are searched in the order they were added, so the oldest match is used first. While one
  // is queued, even for other commands, every doorbell goes to the firmware thread.
  faults_.push_back({FaultKind::status, match, status, times});
}

void Adapter::inject_no_pickup(CommandMatch match, int times) {
  std::lock_guard l(m_);
  faults_.push_back({FaultKind::no_pickup, match, 0, times});
}

void Adapter::inject_no_interrupt(CommandMatch match, int times) {
  std::lock_guard l(m_);
  faults_.push_back({FaultKind::no_interrupt, match, 0, times});
}

// Kept as a fault of its own kind, with the status unused. Only block and pass-through commands
// look for it, after pick-up and before their work.
void Adapter::set_execution_time(std::chrono::milliseconds time, CommandMatch match, int times) {
  std::lock_guard l(m_);
  faults_.push_back({FaultKind::slow, match, 0, times, time});
}

// Not tied to a command, so it is a plain flag: attempts to take the semaphore fail until it is
// switched off, while releasing still works.
void Adapter::inject_semaphore_refused(bool on) {
  std::lock_guard l(m_);
  semaphore_fault_ = on;
}

void Adapter::set_pickup_latency(std::chrono::milliseconds latency) {
  std::lock_guard l(m_);
  latency_ = latency;
}

// Not a fault, so clear_faults leaves it alone. A firmware wait already under way keeps the
// deadline it was given.
void Adapter::set_idle_flush(std::chrono::milliseconds idle) {
  std::lock_guard l(m_);
  idle_flush_ = idle;
}

void Adapter::clear_faults() {
  std::lock_guard l(m_);
  faults_.clear();
  semaphore_fault_ = false;
  latency_ = std::chrono::milliseconds(0);
}

// A criterion left unset matches everything; each one set must hold. Opcode, target and block are
// compared only for commands that have them, since peek_request fills those fields from the
// mailbox whatever the command is.
bool Adapter::matches(const CommandMatch& m, const Request& rq) const {
  bool block = rq.command == mailbox_cmd::kBlockRead || rq.command == mailbox_cmd::kBlockWrite;
  bool scsi = rq.command == mailbox_cmd::kPassThru;
  if (m.command && *m.command != rq.command) return false;
  if (m.scsi_opcode && (!scsi || *m.scsi_opcode != rq.scsi_opcode)) return false;
  if (m.target && (!(block || scsi) || *m.target != rq.target)) return false;
  if (m.lba) {
    // The end is exclusive and 64 bits wide, so it cannot wrap: block 100 with count 8 matches 100
    // to 107. A count of 0 is treated as 1.
    uint64_t end = uint64_t{rq.lba} + std::max<uint32_t>(rq.count, 1);
    if (!block || *m.lba < rq.lba || *m.lba >= end) return false;
  }
  return true;
}

// Call with m_ held. With `times` 2 the first match leaves 1 and the second removes the entry; 0
// or less stays until cleared. The fault is copied first because erasing destroys it.
std::optional<Adapter::Fault> Adapter::take_fault(FaultKind kind, const Request& rq) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->kind != kind || !matches(it->match, rq)) continue;
    Fault f = *it;
    if (it->times > 0 && --it->times == 0) faults_.erase(it);
    return f;
  }
  return std::nullopt;
}

// ---- observation ------------------------------------------------------------

AdapterSnapshot Adapter::snapshot() const {
  std::lock_guard l(m_);
  AdapterSnapshot s = counts_;
  s.mailbox = mailbox_;
  s.reg09 = reg09_;
  s.reg0e = reg0e_;
  s.semaphore_held = sem_held_;
  s.interrupt_pending = interrupt_pending_;
  return s;
}

std::vector<std::array<uint8_t, 16>> Adapter::pickups() const {
  std::lock_guard l(m_);
  return pickups_;
}

// `count` is a total since the adapter was made, not since this call, and refused commands are
// part of it. The count rises before the interrupt is raised, so a waiter can return ahead of the
// completion handler.
bool Adapter::wait_completed(uint64_t count, std::chrono::milliseconds limit) const {
  std::unique_lock l(m_);
  return cv_.wait_for(l, limit, [&] { return counts_.completed >= count; });
}

// ---- ports --------------------------------------------------------------------

uint8_t Adapter::port_in(uint16_t port) {
  std::lock_guard l(m_);
  if (port >= port_base() && port < port_base() + kSlotPorts) {
    uint16_t off = static_cast<uint16_t>(port - port_base());
    switch (off) {
      case 0:
        return kSlotId0;
      case 1:
        return kSlotId1;
      case 2:
        return static_cast<uint8_t>(config_.family);
      case 3:
        return kSlotId3;
      case 0x09:
        return reg09_;
      case 0x0E:
        return reg0e_;
      case kSemaphore:
        return static_cast<uint8_t>((sem_held_ ? 0x01 : 0) | (sem_refused_ ? 0x02 : 0));
      // Reading shows whether an interrupt is pending but does not acknowledge it. The v480 family
      // shows it here, the other at its base port.
      case kAcknowledge:
        return config_.family == Family::v480 ? static_cast<uint8_t>(interrupt_pending_ ? 1 : 0)
                                              : 0xFF;
      default:
        if (off >= kMailbox) return mailbox_[off - kMailbox];
        return 0xFF;
    }
  }
  if (port == config_.base_port) return interrupt_pending_ ? 1 : 0;
  return 0xFF;
}

void Adapter::port_out(uint16_t port, uint8_t value) {
  std::unique_lock l(m_);
  if (write_port(port, value)) serve_on_caller(l);
}

void Adapter::port_out_dword(uint16_t port, uint32_t value) {
  const uint16_t mailbox = static_cast<uint16_t>(port_base() + kMailbox);
  // Only a write lying wholly in the mailbox is handled here: the last such port is slot offset
  // 0x1C, whose four bytes end at 0x1F.
  if (port < mailbox || size_t{port} + plat::kPortDwordBytes > mailbox + mailbox_.size()) {
    plat::PortDevice::port_out_dword(port, value);
    return;
  }
  // Mailbox bytes never ring the doorbell: no command is served here.
  std::lock_guard l(m_);
  // The low byte goes to the lowest port. One lock spans all four, so the firmware cannot take up
  // a half-written group.
  for (uint16_t i = 0; i < plat::kPortDwordBytes; ++i)
    write_port(static_cast<uint16_t>(port + i), static_cast<uint8_t>(value >> (8 * i)));
}

// Returns true when the write rang the doorbell for a command that is to be
// carried out on the writing thread.
bool Adapter::write_port(uint16_t port, uint8_t value) {
  auto acknowledge = [&] {
    // Bit 0 must be set to acknowledge. The count rises only when an interrupt was pending, so a
    // repeated acknowledgement changes nothing.
    if ((value & 0x01) == 0) return;
    if (interrupt_pending_) ++counts_.acknowledgements;
    interrupt_pending_ = false;
  };
  if (port >= port_base() && port < port_base() + kSlotPorts) {
    uint16_t off = static_cast<uint16_t>(port - port_base());
    switch (off) {
      case 0x09:
        reg09_ = value;
        return false;
      case 0x0E:
        reg0e_ = value;
        return false;
      case kSemaphore:
        if (value == 0x01) {
          // A failed attempt leaves the holder as it is and sets the refused bit, which stays
          // until a later attempt succeeds or the semaphore is released.
          if (sem_held_ || semaphore_fault_) {
            sem_refused_ = true;
          } else {
            sem_held_ = true;
            sem_refused_ = false;
          }
        } else if (value == 0x00) {
          sem_held_ = false;
          sem_refused_ = false;
        }
        return false;
      case kLocalInterrupt:
        if ((value & 0x02) == 0) return false;
        // doorbell_ stays clear on this path; setting it would make the firmware thread serve the
        // same command again.
        if (can_serve_on_caller()) return true;
        doorbell_ = true;
        firmware_cv_.notify_all();
        return false;
      case kAcknowledge:
        if (config_.family == Family::v480) acknowledge();
        return false;
      default:
        if (off < kMailbox) return false;
        mailbox_[off - kMailbox] = value;
        // Writing byte 0 means a new command, and byte 1 with bit 7 completes the second phase.
        // The second phase's other bytes must therefore be in place before byte 1.
        if (awaiting_second_phase_) {
          if (off == kMailbox) {
            abandoned_ = true;  // a new command is being written over the request
            firmware_cv_.notify_all();
          } else if (off == kMailbox + 1 && (value & kHandOver)) {
            second_phase_ = true;
            firmware_cv_.notify_all();
          }
        }
        return false;
    }
  }
  if (port == config_.base_port && config_.family == Family::v350) acknowledge();
  return false;
}

// A device model does the work of a port write on the thread that makes it
// when nothing can make the command wait: a hand-off to the firmware thread
// and back costs two wake-ups, several times the block's own pwrite. What
// can wait (a pick-up latency, any injected fault, a command already
// running, a pass-through whose second phase the same thread has yet to
// write) stays with the firmware thread, where the program sees it as on
// the hardware.
bool Adapter::can_serve_on_caller() const {
  if (serving_ || doorbell_ || latency_.count() > 0 || !faults_.empty()) return false;
  return !(mailbox_[0] == mailbox_cmd::kPassThru && (mailbox_[1] & kDataPhase));
}

// Enter with m_ held; it is released on return.
void Adapter::serve_on_caller(std::unique_lock<plat::LightMutex>& l) {
  const bool was_unflushed = unflushed_;
  // serve_doorbell lets go of m_ during device work; this flag makes doorbells rung meanwhile wait
  // for the firmware thread.
  serving_ = true;
  std::stop_token never;  // nothing on this path waits
  serve_doorbell(l, never);
  serving_ = false;
  last_command_ = std::chrono::steady_clock::now();
  // The idle flush is the firmware's: its clock starts with the first
  // write after a flush, and later commands only move last_command_.
  if ((unflushed_ && !was_unflushed) || doorbell_) firmware_cv_.notify_all();
  const bool raise = std::exchange(raise_line_, false);
  l.unlock();
  // Still inside the port access: the controllers deliver the completion
  // interrupt once the access has left the bus, with no lock of ours held.
  if (raise) plat::pic_raise(config_.irq);
}

// ---- firmware -----------------------------------------------------------------

void Adapter::run(std::stop_token st) {
  std::unique_lock l(m_);
  // A command carried out on the program's thread has the mailbox until it
  // ends; a doorbell rung meanwhile waits for it.
  auto doorbell = [this] { return doorbell_.load() && !serving_; };
  while (!st.stop_requested()) {
    if (doorbell()) {
      // Cleared before serving, so that a doorbell rung during the command is kept for the next
      // round.
      doorbell_ = false;
      serving_ = true;
      serve_doorbell(l, st);
      serving_ = false;
      last_command_ = std::chrono::steady_clock::now();
      bool raise = std::exchange(raise_line_, false);
      l.unlock();
      // The raise runs the completion handler on this thread when the
      // program has interrupts enabled; it reads and acknowledges at the
      // ports, so m_ is free by then.
      if (raise) plat::pic_raise(config_.irq);
      // Commands come in quick succession (a format writes hundreds of
      // blocks one command each): watch the doorbell for a moment before
      // sleeping, as a wake-up costs far more than a command.
      plat::spin_for([&] { return doorbell_.load() || st.stop_requested(); }, plat::kSpinWindow);
      l.lock();
      continue;
    }
    if (unflushed_) {
      auto due = last_command_ + idle_flush_;
      if (std::chrono::steady_clock::now() >= due) {
        // Cleared before m_ is released: a block write that completes during the flush sets it
        // again and gets a flush of its own.
        unflushed_ = false;
        l.unlock();
        flush_targets();
        l.lock();
        continue;
      }
      // Later commands may have moved last_command_ by the time this wakes, so the loop works out
      // the deadline again. With an idle time of 200 ms and commands at 0 and 150, it wakes at 200
      // and waits on until 350.
      firmware_cv_.wait_until(l, st, due, doorbell);
    } else {
      firmware_cv_.wait(l, st, [&] { return doorbell() || unflushed_; });
    }
  }
}

Adapter::Request Adapter::peek_request() const {
  Request rq;
  rq.command = mailbox_[0];
  rq.target = mailbox_[1] & 0x07;
  rq.scsi_opcode = mailbox_[4];
  rq.lba = le32(mailbox_, 6);
  rq.count = mailbox_[14];
  return rq;
}

bool Adapter::pickup_pause(std::unique_lock<plat::LightMutex>& l, std::stop_token& st) {
  // The predicate is never true, so only the time or a stop request ends the wait. m_ is free
  // meanwhile and the program may change the mailbox, which is why serve_doorbell reads it again.
  if (latency_.count() > 0) firmware_cv_.wait_for(l, st, latency_, [] { return false; });
  if (st.stop_requested()) return false;
  if (mailbox_[1] & kHandOver) {
    // The oldest record makes room for the new one. A pass-through with a data phase adds two
    // records, one for each hand-over.
    if (pickups_.size() == kPickupsKept) pickups_.erase(pickups_.begin());
    pickups_.push_back(mailbox_);
  }
  return true;
}

bool Adapter::execution_pause(std::unique_lock<plat::LightMutex>& l, std::stop_token& st,
                              const Request& rq) {
  std::optional<Fault> slow = take_fault(FaultKind::slow, rq);
  if (slow && slow->time.count() > 0)
    firmware_cv_.wait_for(l, st, slow->time, [] { return false; });
  return !st.stop_requested();
}

void Adapter::refuse(uint8_t control) {
  // A control byte of 0x88 becomes 0x48. No interrupt follows a refusal; the program finds it by
  // reading this byte.
  mailbox_[1] = static_cast<uint8_t>((control & ~kHandOver) | kRefused);
  ++counts_.refused;
  ++counts_.completed;
  cv_.notify_all();
}

void Adapter::serve_doorbell(std::unique_lock<plat::LightMutex>& l, std::stop_token& st) {
  if ((mailbox_[1] & kHandOver) == 0) return;  // nothing handed over
  // Returns with the mailbox untouched, so bit 7 stays set as if nobody had looked.
  if (take_fault(FaultKind::no_pickup, peek_request())) return;
  if (!pickup_pause(l, st)) return;
  uint8_t control = mailbox_[1];
  if ((control & kHandOver) == 0) return;
  Request rq = peek_request();
  switch (rq.command) {
    case mailbox_cmd::kMode:
    case mailbox_cmd::kConfigQuery: {
      if (auto f = take_fault(FaultKind::status, rq)) {
        mailbox_[7] = f->status;
        refuse(control);
        return;
      }
      if (rq.command == mailbox_cmd::kMode) {
        // The mask clears bit 7 and also bit 0, which then carries the answer: 0x81 becomes 0x00
        // when a restart is needed and 0x01 when not.
        mailbox_[1] =
            static_cast<uint8_t>((control & 0x7E) | (config_.restart_needed ? 0 : kNoRestart));
      } else {
        mailbox_[5] = config_.primary ? 1 : 0;
        mailbox_[6] = static_cast<uint8_t>(config_.irq);
        mailbox_[7] = mask();
        // In units of eight ports, to fit one byte: 0x330 is sent as 0x66.
        mailbox_[8] = static_cast<uint8_t>(config_.base_port / 8);
        mailbox_[1] = static_cast<uint8_t>(control & ~kHandOver);
      }
      ++counts_.picked_up;
      ++counts_.completed;
      cv_.notify_all();
      return;
    }
    case mailbox_cmd::kBlockRead:
    case mailbox_cmd::kBlockWrite: {
      // Read before bit 7 is cleared: from then on the program may refill the mailbox whenever m_
      // is free.
      uint32_t address = le32(mailbox_, 10);
      mailbox_[1] = static_cast<uint8_t>(control & ~kHandOver);
      ++counts_.picked_up;
      if (!execution_pause(l, st, rq)) return;
      uint8_t status;
      if (auto f = take_fault(FaultKind::status, rq)) {
        // An injected status stands in for the device's work, so no block is moved.
        status = f->status;
      } else {
        l.unlock();
        status = block_command(rq, address);
        l.lock();
      }
      complete(rq, status);
      return;
    }
    case mailbox_cmd::kPassThru: {
      uint8_t status;
      if (pass_through(l, st, rq, status)) complete(rq, status);
      return;
    }
    default:
      refuse(control);
      return;
  }
}

// Returns false when the request was refused or given up.
bool Adapter::pass_through(std::unique_lock<plat::LightMutex>& l, std::stop_token& st, Request& rq,
                           uint8_t& status) {
  uint8_t control = mailbox_[1];
  uint8_t direction = mailbox_[2];
  size_t length = mailbox_[3];
  bool data_phase = (control & kDataPhase) != 0;
  // Bit 3 and the direction must agree: direction 1 needs a data phase and 0 must have none. A
  // command block of 1 to 12 bytes is accepted.
  if (direction > 1 || length == 0 || length > kMaxCdb || data_phase != (direction != 0)) {
    refuse(control);
    return false;
  }
  std::array<uint8_t, kMaxCdb> cdb{};
  std::copy_n(mailbox_.begin() + 4, length, cdb.begin());
  mailbox_[1] = static_cast<uint8_t>(control & ~kHandOver);
  ++counts_.picked_up;

  uint32_t address = 0, count = 0;
  if (data_phase) {
    // Set under the same lock that cleared bit 7, so the program cannot answer before its second
    // phase is being watched for.
    awaiting_second_phase_ = true;
    second_phase_ = false;
    abandoned_ = false;
    auto phase_or_new_command = [this] {
      return second_phase_.load() || abandoned_.load() || doorbell_.load();
    };
    // The program hands the second phase over within microseconds.
    l.unlock();
    plat::spin_for([&] { return phase_or_new_command() || st.stop_requested(); },
                   plat::kSpinWindow);
    l.lock();
    // The condition is tested before sleeping, so a phase already seen while spinning costs no
    // wait. A new doorbell ends it too, as the program has then moved on.
    firmware_cv_.wait_for(l, st, kSecondPhaseLimit, phase_or_new_command);
    awaiting_second_phase_ = false;
    // Giving up sets no status, counts no completion and raises no interrupt.
    if (!second_phase_ || abandoned_ || st.stop_requested()) return false;
    second_phase_ = false;
    if (!pickup_pause(l, st)) return false;
    address = le32(mailbox_, 2);
    count = le32(mailbox_, 6);
    // The second phase names the target anew; the remaining fault checks and the command itself go
    // by this one.
    rq.target = mailbox_[1] & 0x07;
    mailbox_[1] = static_cast<uint8_t>(mailbox_[1] & ~kHandOver);
  }

  if (!execution_pause(l, st, rq)) return false;
  if (auto f = take_fault(FaultKind::status, rq)) {
    status = f->status;
    return true;
  }
  l.unlock();
  status = scsi_command(rq.target, std::span(cdb.data(), length), address, count);
  l.lock();
  return true;
}

uint8_t Adapter::scsi_command(int target, std::span<const uint8_t> cdb, uint32_t address,
                              uint32_t count) {
  std::lock_guard l(targets_m_);
  Target* t = target < kTargets ? targets_[static_cast<size_t>(target)].get() : nullptr;
  if (!t) return kStatusSelectionTimeout;
  std::vector<uint8_t> data;
  uint8_t status = t->execute(cdb, data);
  // The device may return more than the program asked for: 36 bytes with a count of 18 move 18.
  // Without a data phase the count is 0 and nothing moves. Data is delivered whatever the device's
  // status.
  size_t n = std::min<size_t>(data.size(), count);
  if (n > 0 && !plat::phys_write(address, std::span<const uint8_t>(data.data(), n)))
    return kStatusMemoryFault;
  return status;
}

uint8_t Adapter::block_command(const Request& rq, uint32_t address) {
  std::lock_guard l(targets_m_);
  Target* t = rq.target < kTargets ? targets_[static_cast<size_t>(rq.target)].get() : nullptr;
  if (!t) return kStatusSelectionTimeout;
  if (rq.count == 0) return kStatusGood;
  bool write = rq.command == mailbox_cmd::kBlockWrite;
  // The whole transfer must lie in memory before anything moves.
  std::vector<uint8_t> buffer(size_t{rq.count} * kBlockSize);
  // Done for reads as well, where the bytes are overwritten later and only the check of the
  // address range counts.
  if (!plat::phys_read(address, buffer)) return kStatusMemoryFault;
  if (uint8_t s = t->check_blocks(rq.lba, rq.count, write); s != kStatusGood) return s;
  // An error part way ends the command with that block's status; blocks before it stay
  // transferred.
  for (uint32_t i = 0; i < rq.count; ++i) {
    auto block = std::span<uint8_t, kBlockSize>(buffer.data() + size_t{i} * kBlockSize, kBlockSize);
    if (write) {
      if (uint8_t s = t->write_block(rq.lba + i, block); s != kStatusGood) return s;
    } else {
      if (uint8_t s = t->read_block(rq.lba + i, block); s != kStatusGood) return s;
      plat::phys_write(address + i * kBlockSize, block);
    }
  }
  return kStatusGood;
}

void Adapter::complete(const Request& rq, uint8_t status) {
  mailbox_[7] = status;
  ++counts_.completed;
  // Set whatever the status, so a failed write also leads to an idle flush.
  if (rq.command == mailbox_cmd::kBlockWrite) unflushed_ = true;
  bool raise = false;
  // The fault is looked up first and so is used up even when an interrupt is already pending.
  // Until the program acknowledges that one, further completions raise no other.
  if (!take_fault(FaultKind::no_interrupt, rq) && !interrupt_pending_) {
    interrupt_pending_ = true;
    ++counts_.interrupts_raised;
    raise = true;
  }
  cv_.notify_all();
  raise_line_ = raise_line_ || raise;  // raised by run() once m_ is released
}

// Call without m_ held. Commands that need a target wait until every device is flushed.
void Adapter::flush_targets() {
  std::lock_guard l(targets_m_);
  for (auto& t : targets_) {
    if (t) t->flush();
  }
}

}  // namespace machine
