// A host adapter of either family in an EISA slot, with its firmware on its
// own thread, as the program sees it through the port bus:
//
//   slot ports ZC80 = slot x 0x1000 + 0xC80, offsets:
//   0x00-0x03  slot ID: 0x47 0x56 0x01 0x00 (VEXA 480), 0x47 0x56 0x02 0x00 (VEXA 350)
//   0x09, 0x0E written 0xFF before the configuration query and the mode command;
//              kept and read back, no other effect
//   0x0A       semaphore: write 0x01 to request, 0x00 to release; a read with
//              bit 1 clear means the last request was granted (bit 0: held).
//              A request while the mailbox is held is refused.
//   0x0D       local interrupt (doorbell): 0x02 tells the firmware a command waits
//   0x0F       VEXA 480: a write with bit 0 set acknowledges the completion
//              interrupt; a read shows bit 0 set while it is unacknowledged
//   0x10-0x1F  mailbox bytes 0 to 15
//   VEXA 350: the adapter's own base port (8 ports claimed from it) takes the
//   acknowledgement instead, at offset 0; its reads show the same bit 0.
//
// Commands (mailbox byte 0), picked up when the doorbell rings and the
// control byte (byte 1) has bit 7 set; pick-up clears bit 7:
//   0x00 mode command: the control byte's bit 0 is left set when the adapter
//        needs no restart (see AdapterConfig::restart_needed), clear otherwise
//   0x04 configuration query: bytes 5 to 8 = primary flag, interrupt line,
//        mask for the second interrupt controller, base port / 8
//   0x08 / 0x0A block read / write: target in control bits 0-2, bytes 6-9
//        block address, 10-13 physical address, 14 block count
//   0x20 pass-through: byte 2 data direction (0 none, 1 from the target),
//        byte 3 CDB length (1 to 12), CDB from byte 4. With a data phase
//        (control bit 3 set) the firmware then waits for the control byte's
//        bit 7 to be set again, without a doorbell, and takes the physical
//        address from bytes 2-5 and the byte count from bytes 6-9.
// A request the firmware cannot take (unknown command, a bad data direction
// or CDB length) is refused: bit 6 is set with bit 7 cleared and no interrupt
// follows. A command for an empty target (or target 7) ends with status 0x11. Block and
// pass-through commands end with the status in byte 7 and the completion interrupt on the adapter's
// line; the mode command and the configuration query end at pick-up without an interrupt. The line
// is raised as an edge when the adapter's interrupt goes from acknowledged to
// pending; a completion while the last one is still unacknowledged raises
// nothing new.
#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "machine/scsi_target.h"
#include "platform/light_mutex.h"
#include "platform/ports.h"

namespace machine {

enum class Family : uint8_t { v480 = 0x01, v350 = 0x02 };  // the slot ID's product byte

inline constexpr int kTargets = 7;  // targets 0 to 6; 7 is the adapter itself
// Written blocks are made durable once the adapter has been idle this long.
inline constexpr std::chrono::milliseconds kIdleFlush{300};

// Mailbox command codes.
namespace mailbox_cmd {
inline constexpr uint8_t kMode = 0x00;
inline constexpr uint8_t kConfigQuery = 0x04;
inline constexpr uint8_t kBlockRead = 0x08;
inline constexpr uint8_t kBlockWrite = 0x0A;
inline constexpr uint8_t kPassThru = 0x20;
}  // namespace mailbox_cmd

struct AdapterConfig {
  int slot = 1;  // 1 to 8
  Family family = Family::v480;
  bool primary = true;
  int irq = 11;  // 0 to 15
  uint16_t base_port =
      0;  // reported as base / 8; the 350 family acknowledges there (claimed when non-zero)
  bool restart_needed = false;
};

// Which commands a fault applies to; an empty field matches everything.
struct CommandMatch {
  std::optional<uint8_t> command;      // mailbox command code (mailbox_cmd)
  std::optional<uint8_t> scsi_opcode;  // CDB byte 0 of a pass-through request
  std::optional<int> target;           // block commands and pass-through requests
  std::optional<uint32_t> lba;         // block commands whose range holds this block

  static CommandMatch any() { return {}; }
  static CommandMatch mode() { return of(mailbox_cmd::kMode); }
  static CommandMatch config_query() { return of(mailbox_cmd::kConfigQuery); }
  static CommandMatch block_read(std::optional<int> t = {}) {
    return of(mailbox_cmd::kBlockRead, t);
  }
  static CommandMatch block_write(std::optional<int> t = {}) {
    return of(mailbox_cmd::kBlockWrite, t);
  }
  static CommandMatch scsi(uint8_t opcode, std::optional<int> t = {}) {
    CommandMatch m = of(mailbox_cmd::kPassThru, t);
    m.scsi_opcode = opcode;
    return m;
  }
  static CommandMatch on_target(int t) {
    CommandMatch m;
    m.target = t;
    return m;
  }

 private:
  static CommandMatch of(uint8_t command, std::optional<int> t = {}) {
    CommandMatch m;
    m.command = command;
    m.target = t;
    return m;
  }
};

inline constexpr int kAlways = -1;

// What the adapter has done, for tests.
struct AdapterSnapshot {
  std::array<uint8_t, 16> mailbox{};
  uint8_t reg09 = 0, reg0e = 0;
  bool semaphore_held = false;
  bool interrupt_pending = false;  // raised and not yet acknowledged
  uint64_t interrupts_raised = 0;
  uint64_t acknowledgements = 0;
  uint64_t picked_up = 0;  // commands picked up (a two-phase request counts once)
  uint64_t refused = 0;
  uint64_t completed = 0;  // commands that reached their end (status written)
};

class Adapter : public plat::PortDevice {
 public:
  // Claims the slot's ports (and the 350 family's base ports) and starts the
  // firmware. nullptr with `error` set when the ports are taken.
  static std::unique_ptr<Adapter> create(const AdapterConfig& config, std::string& error);
  ~Adapter() override;

  const AdapterConfig& config() const { return config_; }
  uint16_t port_base() const { return static_cast<uint16_t>(config_.slot * 0x1000 + 0xC80); }
  uint8_t mask() const;  // the configuration reply's mask byte

  // Puts a device on target 0 to 6 (nullptr empties it). Not while a command
  // is being carried out on that target.
  void attach(int target, std::unique_ptr<Target> device);
  Target* target(int t);

  // ---- fault injection (each until cleared, or for `times` commands) ----
  // Matching commands end with `status` and are not carried out. The mode
  // command and the configuration query, which have no completion, are
  // refused instead (bit 6 at pick-up, no reply) with the status in byte 7.
  void inject_status(uint8_t status, CommandMatch match = {}, int times = kAlways);
  void inject_no_pickup(CommandMatch match = {}, int times = kAlways);  // the doorbell is ignored
  void inject_no_interrupt(CommandMatch match = {},
                           int times = kAlways);  // completes without interrupt
  void inject_semaphore_refused(bool on = true);  // never granted
  // Matching block commands and pass-through requests take `time` to carry
  // out after their pick-up. Meanwhile the ports and the mailbox stay open
  // to the program, as on the hardware, and the status still lands in byte 7
  // when the time is over.
  void set_execution_time(std::chrono::milliseconds time, CommandMatch match = {},
                          int times = kAlways);
  void set_pickup_latency(std::chrono::milliseconds latency);
  // How long the adapter must have been idle before it makes written blocks
  // durable (kIdleFlush unless set): a test sets it long enough that a
  // loaded machine's pauses between commands never count as idle.
  void set_idle_flush(std::chrono::milliseconds idle);
  void clear_faults();

  // ---- observation ----
  AdapterSnapshot snapshot() const;
  // The mailbox as each phase was picked up (the control byte still with its
  // hand-over bit), oldest first; the last kPickupsKept.
  std::vector<std::array<uint8_t, 16>> pickups() const;
  static constexpr size_t kPickupsKept = 64;
  // Waits until `completed` reaches `count`; false after `limit`.
  bool wait_completed(uint64_t count,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) const;

  uint8_t port_in(uint16_t port) override;
  void port_out(uint16_t port, uint8_t value) override;
  // Four mailbox bytes under one taking of the lock (the others byte by byte).
  void port_out_dword(uint16_t port, uint32_t value) override;

 private:
  enum class FaultKind { status, no_pickup, no_interrupt, slow };
  struct Fault {
    FaultKind kind;
    CommandMatch match;
    uint8_t status;
    int times;
    std::chrono::milliseconds time{0};  // slow: the execution time
  };
  struct Request {  // what the firmware picked up
    uint8_t command = 0;
    int target = 0;
    uint8_t scsi_opcode = 0;
    uint32_t lba = 0;
    uint32_t count = 0;
  };

  explicit Adapter(const AdapterConfig& config);
  void run(std::stop_token st);
  bool write_port(uint16_t port, uint8_t value);
  bool can_serve_on_caller() const;
  void serve_on_caller(std::unique_lock<plat::LightMutex>& l);
  void serve_doorbell(std::unique_lock<plat::LightMutex>& l, std::stop_token& st);
  bool pass_through(std::unique_lock<plat::LightMutex>& l, std::stop_token& st, Request& rq,
                    uint8_t& status);
  uint8_t block_command(const Request& rq, uint32_t address);
  uint8_t scsi_command(int target, std::span<const uint8_t> cdb, uint32_t address, uint32_t count);
  void complete(const Request& rq, uint8_t status);
  void refuse(uint8_t control);
  bool pickup_pause(std::unique_lock<plat::LightMutex>& l, std::stop_token& st);
  bool execution_pause(std::unique_lock<plat::LightMutex>& l, std::stop_token& st,
                       const Request& rq);
  std::optional<Fault> take_fault(FaultKind kind, const Request& rq);
  bool matches(const CommandMatch& m, const Request& rq) const;
  Request peek_request() const;
  void flush_targets();

  const AdapterConfig config_;

  mutable plat::LightMutex m_;
  // Tells observers (wait_completed) that a command ended.
  mutable std::condition_variable_any cv_;
  // Wakes the firmware: a doorbell, a second phase, a request written over,
  // the first write after a flush. Apart from cv_, so that a completion
  // costs no wake-up of a sleeping firmware thread.
  std::condition_variable_any firmware_cv_;
  std::array<uint8_t, 16> mailbox_{};
  uint8_t reg09_ = 0, reg0e_ = 0;
  bool sem_held_ = false;
  bool sem_refused_ = false;
  // Written with m_ held; the firmware also reads them without it while it
  // watches for the next request.
  std::atomic<bool> doorbell_{false};
  bool awaiting_second_phase_ = false;
  std::atomic<bool> second_phase_{false};
  std::atomic<bool> abandoned_{false};
  bool interrupt_pending_ = false;
  bool raise_line_ = false;  // a completion interrupt is to be raised
  bool serving_ = false;     // a command is being carried out (on either thread)
  bool unflushed_ = false;
  std::chrono::steady_clock::time_point last_command_{};
  AdapterSnapshot counts_;
  std::vector<Fault> faults_;
  bool semaphore_fault_ = false;
  std::chrono::milliseconds latency_{0};
  std::chrono::milliseconds idle_flush_{kIdleFlush};
  std::vector<std::array<uint8_t, 16>> pickups_;
  std::mutex targets_m_;  // held while a command runs on a target (never while m_ is held)
  std::array<std::unique_ptr<Target>, kTargets> targets_;

  std::jthread firmware_;
  plat::PortClaim slot_ports_;
  plat::PortClaim base_ports_;
};

}  // namespace machine
