/*
 * Checks that buffers reserved from the data segment are aligned, disjoint and inside the arena,
 * and that asking for more than is left ends the process. The arena is shared by the whole
 * process, so the tests compare addresses with each other or with the arena's bounds and expect no
 * fixed offsets.
 */
#include "platform/physmem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

namespace {

// A segment counts units of 16 bytes, hence the factor; kArenaEnd is one past the last byte.
constexpr uint32_t kArenaStart = uint32_t{plat::kDataSegment} * 16;
constexpr uint32_t kArenaEnd = kArenaStart + plat::kDataSegmentSize;

// Where the next reservation starts: past a one-byte reservation, which
// takes a whole aligned slot.
size_t NextFreeOffset() {
  const std::span<uint8_t> r = plat::data_segment_reserve(1);
  return static_cast<size_t>(r.data() - plat::data_segment().data()) + plat::kReserveAlignment;
}

TEST(DataSegmentReserve, RangesAreAlignedDistinctAndInsideTheArena) {
  const size_t sizes[] = {1, 15, 16, 17, 56, 512, 513};
  std::vector<std::span<uint8_t>> taken;
  for (size_t n : sizes) {
    const std::span<uint8_t> r = plat::data_segment_reserve(n);
    ASSERT_EQ(r.size(), n);
    const uint32_t first = plat::physical_address(r.data());
    const uint32_t last = plat::physical_address(r.data() + n - 1);
    EXPECT_EQ(first % plat::kReserveAlignment, 0u) << n;
    EXPECT_GE(first, kArenaStart) << n;
    EXPECT_EQ(last, first + n - 1) << n;  // 0 when the last byte is outside
    EXPECT_LT(last, kArenaEnd) << n;
    EXPECT_LT(last, plat::kPhysicalLimit) << n;
    // Two ranges are disjoint when one ends at or before the start of the other; touching is
    // allowed.
    for (std::span<uint8_t> other : taken)
      EXPECT_TRUE(r.data() + n <= other.data() || other.data() + other.size() <= r.data())
          << n << " bytes overlap an earlier range of " << other.size();
    taken.push_back(r);
  }
}

TEST(DataSegmentReserve, ArrayIsAFreshRangeOfItsSize) {
  uint8_t(&a)[56] = plat::data_segment_array<56>();
  uint8_t(&b)[56] = plat::data_segment_array<56>();
  EXPECT_NE(plat::physical_address(a), 0u);
  // The difference is in bytes, so 56 or more means b starts after the whole of a.
  EXPECT_GE(b - a, 56);
}

TEST(DataSegmentReserveDeathTest, TheArenaEndsTheReservations) {
  // In this style the child runs the test binary afresh, so what it reserves does not use up the
  // arena of this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The rest of the arena fits exactly, to its last byte; one byte more ends
  // the process with a message.
  EXPECT_DEATH(
      {
        const size_t rest = plat::kDataSegmentSize - NextFreeOffset();
        const std::span<uint8_t> r = plat::data_segment_reserve(rest);
        if (plat::physical_address(&r.back()) != kArenaEnd - 1) return;
        plat::data_segment_reserve(1);
      },
      "data segment has no room for a buffer of 1 bytes");

  struct Case {
    const char* what;
    size_t n;
  };
  // Rounding SIZE_MAX up to the alignment wraps to 0, so a check on the rounded size alone would
  // let it through.
  const Case cases[] = {
      {"larger than the arena", plat::kDataSegmentSize + 1},
      {"wraps round when aligned", SIZE_MAX},
  };
  for (const Case& c : cases)
    EXPECT_DEATH(plat::data_segment_reserve(c.n), "data segment has no room") << c.what;
}

}  // namespace
