// The format being written, told to the process's top. A termination
// signal stops the program between two block writes; when a format was
// being written then, the process puts that partition's blocks back before
// it ends, so that a stopped format leaves no torn volume. The program only
// says where it writes, as it would show it; taking back is not its part.
#pragma once
#include <atomic>
#include <cstdint>

struct FormatUnderwayRecord {
  uint8_t Controller;  // index into Controllers
  uint8_t Disk;        // SCSI target
  uint32_t StartCyl;   // the partition's cylinders, as the list shows them
  uint32_t EndCyl;
  uint32_t FirstBlock;  // the volume's blocks: every block the format may write
  uint32_t Blocks;
  uint32_t Serial;  // this format's number in the run, from 1
};

// Valid while FormatRunning is 1: set before the format's first block write
// and cleared after its last one has completed.
extern FormatUnderwayRecord FormatUnderway;
extern std::atomic<uint8_t> FormatRunning;

// Which format a block write belongs to, asked by the adapter's thread at
// each write: FormatPiece(Controller, Disk, Serial) while a format runs, 0
// otherwise. One atomic word, because a write the main flow stopped waiting
// for may still land while the next format's record is being filled in.
extern std::atomic<uint64_t> FormatUnderwayPiece;
inline constexpr uint64_t FormatPiece(uint8_t controller, uint8_t disk, uint32_t serial) {
  return uint64_t{serial} << 16 | uint64_t{controller} << 8 | disk;
}
