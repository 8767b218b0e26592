// Where a new partition goes: the range the creation dialog offers and the
// slot it is put into, from the four slots alone.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "app/partition_table.h"

namespace {

// Start above end is what fill() tests for, so a reversed range can't be mistaken for a partition.
// {0, 0} would not do, as that is the single cylinder 0.
constexpr CylinderRange kEmpty{1, 0};  // marks an empty slot

// Slots 0 on from their ranges; kEmpty (or a slot not given) is empty.
void fill(LocalPartitionInfo slots[4], const std::vector<CylinderRange>& used) {
  // The tests declare their arrays without an initializer, so all four slots are cleared first.
  // Slots skipped below or not listed then stay zeroed.
  for (int n = 0; n < 4; ++n) slots[n] = {};
  // The index into the list is also the slot number, so a list may hold at most four ranges.
  for (size_t n = 0; n < used.size(); ++n) {
    // Skipping still uses up the slot number: {kEmpty, {500, 599}} leaves slot 0 empty and puts
    // the partition in slot 1.
    if (used[n].StartCyl > used[n].EndCyl) continue;
    // The values go in by position: the type second, the first and last cylinder fourth and fifth.
    // The type is not a DOS one, so a case's dos flag speaks of the partition to be made and not
    // of those already there.
    slots[n] = {0, kTypeZIDAZUR, 0, used[n].StartCyl, used[n].EndCyl};
  }
}

// A disk, the type wanted and the range expected. Cylinders count from 0, so a disk of 1000 ends
// at cylinder 999.
struct RangeCase {
  const char* what;
  std::vector<CylinderRange> used;
  bool dos;
  uint32_t cylinders;
  std::optional<CylinderRange> offer;  // nothing: "No Space On Disk"
};

// The chain starts at cylinder 0 and moves on when a slot begins where it stands. With 100-199,
// 0-99, 300-399 it passes slot 0, reaches 100 through slot 1 and stops there, inside slot 0's
// partition. The gaps are then 200-299 (100 cylinders) and 400-999 (600), so the second is
// offered. In the equal case, 0-449 and 550-999 both have 450 cylinders and the lower one wins.
const RangeCase kRanges[] = {
    {"empty disk: all of it", {}, false, 1000, CylinderRange{0, 999}},
    {"a DOS range stops at cylinder 1023", {}, true, 2000, CylinderRange{0, 1023}},
    {"a DOS range on a disk of 1024 cylinders", {}, true, 1024, CylinderRange{0, 1023}},
    {"a DOS range on a small disk", {}, true, 500, CylinderRange{0, 499}},
    {"a disk without cylinders", {}, false, 0, std::nullopt},
    {"after the partitions chained from cylinder 0",
     {{0, 99}, {100, 199}},
     false,
     1000,
     CylinderRange{200, 999}},
    {"the one pass follows slot order: a chain out of order ends early, the largest gap "
     "is offered",
     {{100, 199}, {0, 99}, {300, 399}},
     false,
     1000,
     CylinderRange{400, 999}},
    {"a partition in the middle: the larger side",
     {{500, 599}},
     false,
     1000,
     CylinderRange{0, 499}},
    {"equal gaps: the lowest", {{450, 549}}, false, 1000, CylinderRange{0, 449}},
    {"the last cylinder alone", {{0, 998}}, false, 1000, CylinderRange{999, 999}},
    {"every cylinder taken", {{0, 499}, kEmpty, {500, 999}}, false, 1000, std::nullopt},
    {"DOS cylinders all taken", {{0, 1023}}, true, 2000, std::nullopt},
    {"the same disk for another type", {{0, 1023}}, false, 2000, CylinderRange{1024, 1999}},
    {"a DOS gap below a partition past cylinder 1023",
     {{1500, 1999}},
     true,
     2000,
     CylinderRange{0, 1023}},
    {"a foreign entry past the disk's end takes nothing of it",
     {{2328, 4438}},
     false,
     2048,
     CylinderRange{0, 2047}},
    {"a disk of 2^32 cylinders",
     {{0, 0xFFFFFFF0}},
     false,
     0xFFFFFFFF,
     CylinderRange{0xFFFFFFF1, 0xFFFFFFFE}},
};

TEST(Mbr, DefaultRangeIsTheChainedStartOrTheLargestGap) {
  for (const RangeCase& c : kRanges) {
    SCOPED_TRACE(c.what);
    LocalPartitionInfo slots[4];
    fill(slots, c.used);
    // No case expects 12345, so a call that reports a range without writing it fails the
    // comparisons below.
    CylinderRange got{12345, 12345};
    // The answer is 1 with a range written to got, or 0 when there is nothing to offer.
    const int found = DefaultPartitionRange(slots, c.dos, c.cylinders, &got);
    ASSERT_EQ(found, c.offer ? 1 : 0);
    // Without an offer there is no expected range to read, and c.offer must not be dereferenced.
    if (!c.offer) continue;
    EXPECT_EQ(got.StartCyl, c.offer->StartCyl);
    EXPECT_EQ(got.EndCyl, c.offer->EndCyl);
    // Accepting the offer always creates a partition.
    EXPECT_TRUE(CylindersFree(slots, got.StartCyl, got.EndCyl));
  }
}

// The start cylinder the new partition would have, and the slot it should get; -1 means that all
// four are taken.
struct SlotCase {
  const char* what;
  std::vector<CylinderRange> used;
  uint32_t start;
  int slot;
};

// Each expected slot is the lowest empty one, whatever the start cylinder. With 500-599 in slot 0,
// a partition starting at 100 goes to slot 1, so the table need not follow the order on the disk.
const SlotCase kSlots[] = {
    {"empty table", {}, 50, 0},
    {"after the one partition", {{0, 99}}, 200, 1},
    {"slot 0 starts after it, nothing is empty before: the next slot", {{500, 599}}, 100, 1},
    {"an empty slot before the first partition starting later", {kEmpty, {500, 599}}, 100, 0},
    {"none empty before it: the first empty one after", {{0, 99}, {500, 599}}, 200, 2},
    {"past every partition: the first empty slot", {{0, 99}, kEmpty, {500, 599}}, 700, 1},
    {"the last slot", {{0, 99}, {100, 199}, {200, 299}}, 300, 3},
    {"four partitions", {{0, 99}, {100, 199}, {200, 299}, {300, 399}}, 400, -1},
};

TEST(Mbr, NewSlotIsTheFirstEmptyOne) {
  for (const SlotCase& c : kSlots) {
    SCOPED_TRACE(c.what);
    LocalPartitionInfo slots[4];
    fill(slots, c.used);
    EXPECT_EQ(newslot(slots, c.start), c.slot);
  }
}

// A range as typed into the dialog, with the single verdict expected even where several faults
// apply.
struct TypedRangeCase {
  const char* what;
  std::vector<CylinderRange> used;
  bool dos;
  uint32_t cylinders;
  CylinderRange typed;
  int verdict;
};

// Cases with two faults fix the order of the checks. On a DOS disk of 500 cylinders, 0-1500 breaks
// both limits and gets the DOS verdict. On a disk of 1000, 50-1000 ends one past the last cylinder
// and also covers 50-99 of a partition, and gets kRangeInvalid. Both ends are inclusive: 0-100
// overlaps 100-199 by one cylinder.
const TypedRangeCase kTypedRanges[] = {
    {"free cylinders", {{0, 99}}, false, 1000, {100, 999}, kRangeFits},
    {"one cylinder", {}, false, 1000, {999, 999}, kRangeFits},
    {"a DOS range ending at cylinder 1023", {}, true, 2000, {0, 1023}, kRangeFits},
    {"a DOS range ending at cylinder 1024", {}, true, 2000, {0, 1024}, kRangePastDOSLimit},
    // The DOS limit is said before the range's own fault.
    {"a DOS range past the limit and the disk", {}, true, 500, {0, 1500}, kRangePastDOSLimit},
    {"the end past the disk", {}, false, 1000, {0, 1000}, kRangeInvalid},
    {"the start past the disk", {}, false, 1000, {1000, 1000}, kRangeInvalid},
    {"the end before the start", {}, false, 1000, {500, 499}, kRangeInvalid},
    {"a disk without cylinders", {}, false, 0, {0, 0}, kRangeInvalid},
    // The range is said before the overlap.
    {"past the disk and over a partition", {{0, 99}}, false, 1000, {50, 1000}, kRangeInvalid},
    {"the first cylinder of a partition", {{100, 199}}, false, 1000, {0, 100}, kRangeOverlaps},
    {"the last cylinder of a partition", {{100, 199}}, false, 1000, {199, 300}, kRangeOverlaps},
    {"round a partition", {{100, 199}}, false, 1000, {0, 999}, kRangeOverlaps},
    {"right after the last slot's partition",
     {kEmpty, kEmpty, kEmpty, {0, 99}},
     false,
     1000,
     {100, 199},
     kRangeFits},
};

TEST(Mbr, TypedRangesAreCheckedInTheDialogsOrder) {
  for (const TypedRangeCase& c : kTypedRanges) {
    SCOPED_TRACE(c.what);
    LocalPartitionInfo slots[4];
    fill(slots, c.used);
    // The slots are as fill() left them, so the verdict rests on this case alone.
    EXPECT_EQ(CheckNewPartitionRange(slots, c.dos, c.cylinders, c.typed.StartCyl, c.typed.EndCyl),
              c.verdict);
  }
}

// The two partitions from fill() are not of a DOS type, so the first search must give -1 and not
// the first used slot.
TEST(Mbr, TheDOSPartitionIsFoundInAnySlot) {
  LocalPartitionInfo slots[4];
  fill(slots, {{0, 99}, {100, 199}});
  EXPECT_EQ(DOSPartitionSlot(slots), -1);
  // Slot 2 stays empty, so the search has to go on past an empty slot to reach slot 3. Both DOS
  // types are tried in that same slot, one replacing the other.
  for (uint8_t type : {kTypeDOS12, kTypeDOS16}) {
    slots[3] = {0, type, 0, 200, 299};
    EXPECT_EQ(DOSPartitionSlot(slots), 3);
  }
}

}  // namespace
