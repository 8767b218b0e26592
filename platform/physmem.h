// Physical memory as the adapters see it: the program's data segment, one
// 64 KiB arena at a fixed real-mode segment, holds the buffers that adapters
// transfer to and from. Device transfers are checked against the arena; an
// address outside it fails and never touches host memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace plat {

inline constexpr uint16_t kDataSegment = 0x2000;  // physical 0x20000
inline constexpr size_t kDataSegmentSize = 0x10000;

// Offsets of the transfer buffers in the data segment.
inline constexpr size_t kBootAreaOffset = 0x0000;        // 512 bytes
inline constexpr size_t kXferAreaOffset = 0x0200;        // 512 bytes
inline constexpr size_t kDosBootAreaOffset = 0x0400;     // 512 bytes
inline constexpr size_t kPassThruBufferOffset = 0x0600;  // 56 bytes

std::span<uint8_t> data_segment();

template <size_t N>
uint8_t (&data_segment_array(size_t offset))[N] {
  return *reinterpret_cast<uint8_t(*)[N]>(data_segment().data() + offset);
}

// segment x 16 + offset of p; 0 when p is not inside the data segment.
uint32_t physical_address(const void* p);

// Checked device transfers; false (nothing copied) when any byte of the
// range lies outside the data segment.
bool phys_read(uint32_t address, std::span<uint8_t> out);
bool phys_write(uint32_t address, std::span<const uint8_t> in);

}  // namespace plat
