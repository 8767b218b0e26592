// Physical memory as the adapters see it: the program's data segment, one
// 64 KiB arena at a fixed real-mode segment, holds the buffers that adapters
// transfer to and from. Each owner of such a buffer reserves it here; the
// arena knows nothing of what they hold. Device transfers are checked
// against the arena; an address outside it fails and never touches host
// memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace plat {

inline constexpr uint16_t kDataSegment = 0x2000;  // physical 0x20000
inline constexpr size_t kDataSegmentSize = 0x10000;
// Adapters address physical memory below 1 MiB plus the high memory area.
inline constexpr uint32_t kPhysicalLimit = 0x110000;
static_assert(uint32_t{kDataSegment} * 16 + kDataSegmentSize <= kPhysicalLimit);
// Every reservation starts on a paragraph, as a segment-relative buffer would.
inline constexpr size_t kReserveAlignment = 16;

std::span<uint8_t> data_segment();

// n bytes of the arena that no other reservation overlaps, starting on a
// kReserveAlignment boundary; zero at the start of the process. A request
// the arena has no room left for ends the process with a message: the
// arena's size is a constant of the program, so this is a build mistake,
// found at load. Safe to call from static initialisers of any unit.
std::span<uint8_t> data_segment_reserve(size_t n);

template <size_t N>
uint8_t (&data_segment_array())[N] {
  return *reinterpret_cast<uint8_t(*)[N]>(data_segment_reserve(N).data());
}

// segment x 16 + offset of p; 0 when p is not inside the data segment.
uint32_t physical_address(const void* p);

// Checked device transfers; false (nothing copied) when any byte of the
// range lies outside the data segment.
bool phys_read(uint32_t address, std::span<uint8_t> out);
bool phys_write(uint32_t address, std::span<const uint8_t> in);

}  // namespace plat
