// Emulated machines for tests: adapters in slots, disks on temporary images,
// other kinds of targets, fault injection and a record of what was written.
//
//   ztest::TestMachine m;                        // empty machine, fresh temp folder
//   auto& a = m.add_adapter(1, machine::Family::v480); // slot 1, primary, line 11
//   m.add_adapter(2, machine::Family::v350, AdapterOptions().secondary());  // line 10, base 0x338
//   m.add_disk(1, 0, 2048);                            // target 0: 2048 zero blocks
//   m.add_disk(1, 2, block0, 945 * 100);               // block 0 given (512 bytes)
//   m.add_disk(1, 1, 4096, DiskOptions().named("ACME", "DISK 100").read_only());
//   m.add_cdrom(1, 3);  m.add_not_ready(1, 4);         // target 5, 6: empty
//   a.inject_status(0x02, machine::CommandMatch::block_write(0), 1);  // next write fails
//   a.inject_no_interrupt();  a.inject_semaphore_refused();  a.set_pickup_latency(50ms);
//   m.disk(1, 0).inject_io_error(7);                   // block 7 reads and writes fail
//   ... run the program or drive the ports ...
//   m.writes(1, 0);      // every block write in order, with contents
//   m.syncs(1, 0);       // for each fdatasync, how many writes came before it
//   m.read_block(1, 0, 0);  m.image_path(1, 0);       // the image file itself
//
// Defaults: interrupt line 11, 10, 12, 15, 9, 14, 11, 10 for slots 1 to 8;
// 350 family base port 0x330 + 8 x (slot - 1); primary; no restart needed.
// Disks record their writes. The machine is taken down (threads stopped,
// images closed) before the folder is removed. One TestMachine at a time,
// and none beside a machine built otherwise (they share the port bus and
// the interrupt controllers).
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "doubles/faulty_store.h"
#include "doubles/recording_disk.h"
#include "doubles/recording_store.h"
#include "machine/adapter.h"
#include "machine/machine.h"
#include "machine/scsi_disk.h"

namespace ztest {

struct AdapterOptions {
  bool primary = true;
  int irq = -1;                 // -1: the slot's default line
  uint16_t base = 0;            // 350 family; 0: the slot's default base port
  bool restart_needed = false;  // the mode command's answer asks for a restart

  AdapterOptions& secondary() {
    primary = false;
    return *this;
  }
  AdapterOptions& line(int n) {
    irq = n;
    return *this;
  }
  AdapterOptions& base_port(uint16_t port) {
    base = port;
    return *this;
  }
  AdapterOptions& restart() {
    restart_needed = true;
    return *this;
  }
};

struct DiskOptions {
  std::string vendor;   // empty: the machine's default
  std::string product;  // empty: the machine's default
  bool writable = true;
  bool record_writes = true;

  DiskOptions& named(std::string v, std::string p) {
    vendor = std::move(v);
    product = std::move(p);
    return *this;
  }
  DiskOptions& read_only() {
    writable = false;
    return *this;
  }
};

class TestMachine {
 public:
  TestMachine();
  ~TestMachine();
  TestMachine(const TestMachine&) = delete;
  TestMachine& operator=(const TestMachine&) = delete;

  machine::Adapter& add_adapter(int slot, machine::Family family, AdapterOptions options = {});

  // A disk on a new sparse image of `blocks` blocks, optionally with block 0
  // given (an image whose size is not a whole number of blocks: make_image
  // and add_disk_file).
  machine::ScsiDisk& add_disk(int slot, int target, uint64_t blocks, DiskOptions options = {});
  machine::ScsiDisk& add_disk(int slot, int target, std::span<const uint8_t> block0,
                              uint64_t blocks, DiskOptions options = {});
  // A disk on an existing image file.
  machine::ScsiDisk& add_disk_file(int slot, int target, const std::string& path,
                                   DiskOptions options = {});
  machine::Target& add_cdrom(int slot, int target);
  machine::Target& add_not_ready(int slot, int target);
  void remove_target(int slot, int target);  // the target is empty again

  machine::Adapter& adapter(int slot);
  machine::ScsiDisk& disk(int slot, int target);
  machine::Machine& machine() { return *machine_; }

  // Files.
  const std::string& dir() const { return dir_; }
  std::string image_path(int slot, int target);  // the disk's image file
  // Creates a file in the folder (not attached to anything): `bytes` long,
  // sparse, with `block0` at its start when given. Returns its path.
  std::string make_image(const std::string& name, uint64_t bytes,
                         std::span<const uint8_t> block0 = {}) const;
  machine::Block read_block(int slot, int target, uint64_t lba);  // straight from the image file

  // The block writes the disk took, in order (record_writes; else none).
  std::vector<BlockWrite> writes(int slot, int target);
  // The blocks whose writes reached the disk's image (those that changed
  // it), in order; and for each flush of the image that succeeded, how
  // many of them came before it.
  std::vector<uint64_t> stored_writes(int slot, int target);
  std::vector<size_t> syncs(int slot, int target);
  // The failures the disk's image is to meet (none until one is set).
  StoreFaults& faults(int slot, int target);

 private:
  std::string dir_;
  std::unique_ptr<machine::Machine> machine_;
  std::map<std::pair<int, int>, std::shared_ptr<StoreFaults>> faults_;
  std::map<std::pair<int, int>, std::shared_ptr<StoreLog>> logs_;
};

}  // namespace ztest
