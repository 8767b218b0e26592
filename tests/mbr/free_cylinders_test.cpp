// Free cylinders: the disk's cylinders minus the union of those the used
// slots occupy, whatever their order, overlaps or empty slots in between.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/partition_table.h"

namespace {

struct GapCase {
  const char* what;
  // At most four ranges, since each one fills a slot of a four-entry table.
  std::vector<CylinderRange> used;  // slots 0 on; {1, 0} marks an empty slot
  uint32_t first, last;
  std::vector<CylinderRange> gaps;  // every free run from `first`, lowest first
};

// Ranges include both ends, so slots 0-9, 10-19 and 21-29 leave just cylinder 20. A slot may also
// reach past `last`, and then only its part within the range counts.
const GapCase kGaps[] = {
    {"empty disk", {}, 0, 999, {{0, 999}}},
    {"one partition in the middle", {{100, 199}}, 0, 999, {{0, 99}, {200, 999}}},
    {"slots out of cylinder order", {{100, 199}, {0, 99}}, 0, 999, {{200, 999}}},
    {"two entries over the same cylinders",
     {{2, 1166}, {2, 1166}},
     0,
     2218,
     {{0, 1}, {1167, 2218}}},
    {"overlapping entries", {{10, 50}, {40, 80}, {70, 90}}, 0, 99, {{0, 9}, {91, 99}}},
    {"an empty slot's cylinders mean nothing", {{1, 0}, {0, 499}}, 0, 999, {{500, 999}}},
    {"everything taken", {{0, 499}, {500, 999}}, 0, 999, {}},
    {"a slot past the disk's last cylinder", {{2328, 4438}}, 0, 2047, {{0, 2047}}},
    {"a slot over the last cylinder", {{1693, 2219}}, 0, 2218, {{0, 1692}}},
    {"touching slots leave no gap", {{0, 9}, {10, 19}, {21, 29}}, 0, 29, {{20, 20}}},
    {"from a start inside a slot", {{0, 99}}, 50, 999, {{100, 999}}},
    {"a slot ending at the last 32-bit cylinder",
     {{4544000, 0xFFFFFFFF}},
     4543000,
     0xFFFFFFFF,
     {{4543000, 4543999}}},
};

// Collects the gaps by restarting the search just after each one found. FirstFreeGap also steps
// over the global OpenDiskFence, which has to be empty here.
TEST(Mbr, FreeGapsAreTheCylindersNoUsedSlotOccupies) {
  for (const GapCase& c : kGaps) {
    SCOPED_TRACE(c.what);
    LocalPartitionInfo slots[4]{};
    for (size_t n = 0; n < c.used.size(); ++n) {
      // A reversed range marks the slot as empty; it then gets type 0 but keeps its cylinders,
      // which must be ignored.
      const bool empty = c.used[n].StartCyl > c.used[n].EndCyl;
      slots[n] = {0, static_cast<uint8_t>(empty ? 0 : 0x83), 0, c.used[n].StartCyl,
                  c.used[n].EndCyl};
    }
    std::vector<CylinderRange> got;
    CylinderRange gap;
    // The position is 64-bit because a gap ending at 0xFFFFFFFF would wrap a 32-bit one to 0 and
    // restart the search. Four slots leave at most five gaps, so the limit of 8 only stops a
    // search that makes no progress.
    for (uint64_t from = c.first; from <= c.last && got.size() < 8;) {
      if (!FirstFreeGap(slots, static_cast<uint32_t>(from), c.last, &gap)) break;
      got.push_back(gap);
      EXPECT_TRUE(CylindersFree(slots, gap.StartCyl, gap.EndCyl));
      from = uint64_t{gap.EndCyl} + 1;
    }
    // Has to be fatal, as the loop below indexes both lists by the same position.
    ASSERT_EQ(got.size(), c.gaps.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].StartCyl, c.gaps[i].StartCyl) << "gap " << i;
      EXPECT_EQ(got[i].EndCyl, c.gaps[i].EndCyl) << "gap " << i;
      // The cylinders just outside a gap are taken (or off the range).
      if (got[i].StartCyl > c.first) {
        // Together with the check after the gap this proves each gap is as long as possible. The
        // guards also keep the - 1 and + 1 from wrapping.
        EXPECT_FALSE(CylindersFree(slots, got[i].StartCyl - 1, got[i].StartCyl - 1));
      }
      if (got[i].EndCyl < c.last) {
        EXPECT_FALSE(CylindersFree(slots, got[i].EndCyl + 1, got[i].EndCyl + 1));
      }
    }
  }
}

}  // namespace
