// Where a partition this program made lies on the disk, from its cylinders
// alone. The tests that use it check the program's own placement, so it is
// worked out here from the geometry rather than taken from the program:
// every disk is addressed as 15 heads of 63 sectors, and the first track of
// cylinder 0 is left to block 0.
#pragma once
#include <cstdint>

namespace ztest {

inline constexpr uint32_t kTestHeads = 15;
inline constexpr uint32_t kTestSectorsPerTrack = 63;
inline constexpr uint32_t kCylinderBlocks = kTestHeads * kTestSectorsPerTrack;  // 945

struct OwnExtent {
  uint32_t first_block;
  uint32_t blocks;
};

// Cylinders `first` to `last`, both included: from the start of `first`
// (block 63 for cylinder 0) to the last block of `last`.
constexpr OwnExtent own_extent(uint32_t first, uint32_t last) {
  const uint32_t start = first == 0 ? kTestSectorsPerTrack : first * kCylinderBlocks;
  return {start, (last + 1) * kCylinderBlocks - start};
}

}  // namespace ztest
