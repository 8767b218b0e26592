// Faults of a disk's commands, for tests: the settings of --disk that make
// a disk slow, fail a block, or leave a command unpicked or uncompleted, and
// their grammar.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace machine {

// One fault, applied by the adapter (or, for an I/O error, by the disk) from
// the start of the run.
struct DiskFault {
  enum class Kind { execution_time, io_error, no_pickup, no_interrupt };
  Kind kind = Kind::execution_time;
  uint32_t milliseconds = 0;      // execution_time
  std::optional<uint32_t> block;  // only block commands covering this block (io_error: the block)
};

// What each fault setting starts with, and how each is written.
inline constexpr std::string_view kDiskFaultSettings[] = {"delay=", "ioerror=", "nopickup",
                                                          "nointerrupt"};
inline constexpr std::string_view kDiskFaultForms =
    "delay=MS[@BLOCK], ioerror=BLOCK, nopickup[@BLOCK], nointerrupt[@BLOCK]";
// The longest delay= a disk takes.
inline constexpr uint64_t kMaxDelayMs = 600000;

enum class FaultReading {
  none,   // the setting names no fault
  fault,  // a fault, read
  bad,    // a fault setting that is malformed: see the words given
};

// Reads one setting of a --disk value ("delay=500@12") into `fault`; on
// FaultReading::bad, `what` says why.
FaultReading read_disk_fault(std::string_view setting, DiskFault& fault, std::string& what);

}  // namespace machine
