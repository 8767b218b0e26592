/*
 * Backs the data segment with one static host array, hands out pieces of it by advancing a single
 * atomic offset, and converts between host pointers and physical addresses. Reservations are not
 * given back, so the offset only grows. Both transfer functions pass in_range before they copy.
 */
#include "platform/physmem.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat {
namespace {
alignas(kReserveAlignment) uint8_t g_data_segment[kDataSegmentSize];
constexpr uint32_t kBase = uint32_t{kDataSegment} * 16;
// Offset of the first byte no reservation holds. Constant-initialised, so
// it is ready before any unit's static initialisers reserve.
constinit std::atomic<size_t> g_reserved{0};
}  // namespace

std::span<uint8_t> data_segment() { return {g_data_segment, kDataSegmentSize}; }

std::span<uint8_t> data_segment_reserve(size_t n) {
  // Rounds up to a multiple of 16: 20 gives 35 / 16 * 16 = 32. For n near the top of size_t the
  // sum wraps and rounded ends up below n, which the check in the loop refuses.
  const size_t rounded = (n + kReserveAlignment - 1) / kReserveAlignment * kReserveAlignment;
  size_t start = g_reserved.load();
  // A failed exchange reloads start, so the room is checked again before each retry.
  do {
    if (rounded < n || rounded > kDataSegmentSize - start) {
      std::fprintf(stderr,
                   "zurar: the data segment has no room for a buffer of %zu bytes "
                   "(%zu of %zu bytes reserved)\n",
                   n, start, kDataSegmentSize);
      std::abort();
    }
  } while (!g_reserved.compare_exchange_weak(start, start + rounded));
  return {g_data_segment + start, n};
}

uint32_t physical_address(const void* p) {
  auto* b = static_cast<const uint8_t*>(p);
  if (b < g_data_segment || b >= g_data_segment + kDataSegmentSize) return 0;
  return kBase + static_cast<uint32_t>(b - g_data_segment);
}

static bool in_range(uint32_t address, size_t length) {
  if (address < kBase) return false;
  uint64_t offset = address - kBase;
  // Subtracting from the size, rather than adding offset and length, keeps a huge length from
  // wrapping. Offset 0xFFF0 leaves room for 16 bytes.
  return offset <= kDataSegmentSize && length <= kDataSegmentSize - offset;
}

bool phys_read(uint32_t address, std::span<uint8_t> out) {
  if (!in_range(address, out.size())) return false;
  std::memcpy(out.data(), g_data_segment + (address - kBase), out.size());
  return true;
}

bool phys_write(uint32_t address, std::span<const uint8_t> in) {
  if (!in_range(address, in.size())) return false;
  std::memcpy(g_data_segment + (address - kBase), in.data(), in.size());
  return true;
}

}  // namespace plat
