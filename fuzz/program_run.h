// One whole run of the program in this thread, headless, over a small
// emulated machine built for it on temporary images, with a fixed sequence
// of key codes; then the checks that must hold after any run:
//   - the run ended (keys used up, the normal end or the REBOOT notice);
//   - every block 0 written carries the signature, keeps the loader of the
//     block it replaced (or is the stored image where there was none), and
//     its table has no new entry that overlaps another entry or passes the
//     end of the disk;
//   - every other block written belongs to a format run: it lies in the
//     system area of a volume whose boot sector was written first, and that
//     volume is cylinder-aligned, inside the disk, and either is a partition
//     the table describes or leaves every surviving partition of the
//     original table alone;
//   - the screen grid still shows the title bar and a key-help line.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/partition_table.h"
#include "doubles/recording_disk.h"
#include "machine/adapter.h"

namespace zfuzz {

struct DiskSpec {
  int slot = 1;
  int target = 0;
  uint64_t blocks = 0;
  std::array<uint8_t, 512> block0{};
  bool writable = true;
  // A block that cannot be read or written (an I/O error); -1: none.
  int64_t faulty_block = -1;
};

struct MachineSpec {
  struct AdapterSpec {
    int slot;
    machine::Family family;
  };
  std::vector<AdapterSpec> adapters;
  std::vector<DiskSpec> disks;
};

// The entry this program writes for a partition of `type` over cylinders
// s to e.
PartitionEntry OwnEntry(uint8_t type, uint32_t s, uint32_t e);

// A small machine: a VEXA 480 in slot 1 with an unpartitioned disk (target
// 0, no signature), a disk with a DOS, a ZIDAZUR and a foreign partition
// (target 2) whose ZIDAZUR volume has a block that fails (a block of its
// first FAT), and a VEXA 350 in slot 3 with a disk holding one ZIDAZUR
// partition (target 1) and a read-only disk holding one (target 4).
MachineSpec SmallMachine();

struct RunReport {
  int status = -1;                 // the run's exit status
  std::vector<std::string> notes;  // what was checked, for replay logs
};

// The checks on one disk after a run, given every block written to it in
// order and its block 0 at the end: the block 0 writes and the volume
// writes as above. Empty when they held, else what went wrong.
std::string CheckDiskWrites(const DiskSpec& disk, const std::vector<ztest::BlockWrite>& writes,
                            const std::array<uint8_t, 512>& final_block0);

// Runs the program with `codes` as the keyboard and checks the run. Gives
// an empty text when every check held, else what went wrong.
std::string RunAndCheck(const MachineSpec& spec, std::span<const uint8_t> codes,
                        RunReport* report = nullptr);

// Turns fuzz input bytes into key codes over the keys that matter (Enter,
// Esc, arrows, Ins, Del, F1, digits, y/n, hot characters); a byte whose
// value selects no key passes the following byte through as a raw code.
std::vector<uint8_t> KeysFromBytes(std::span<const uint8_t> bytes, size_t max_keys);

}  // namespace zfuzz
