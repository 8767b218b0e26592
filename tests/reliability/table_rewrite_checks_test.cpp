// The table-rewrite check the block 0 fuzzer relies on, shown to find each
// fault it is there for: hand-made (before, after) block 0 pairs with the
// slots the editor asked for, each with the finding it must give. Every
// entry is written out field by field here, never by the encoder.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "fuzz/block0_check.h"
#include "support/own_extent.h"

namespace {

// An entry as this system writes it for cylinders s to e (1 <= s <= e <
// 256): start head 0, sector 1; end head 14, sector 63; blocks as
// own_extent places them.
PartitionEntry Own(uint8_t type, uint8_t s, uint8_t e, uint8_t active = 0) {
  PartitionEntry x{};
  x.Active = active;
  x.StartCyl0 = 0x01;
  x.StartCyl1 = s;
  x.OSType = type;
  x.EndHead = 14;
  x.EndCyl0 = 0x3F;
  x.EndCyl1 = e;
  x.StartingSector = ztest::own_extent(s, e).first_block;
  x.PartitionLength = ztest::own_extent(s, e).blocks;
  return x;
}

// Another tool's entry: blocks on cylinders 30 to 34 (28350, 4725 blocks)
// with cylinder bytes of a 255-head geometry (cylinder 7 both ends).
PartitionEntry Foreign() {
  PartitionEntry x{};
  x.StartHead = 1;
  x.StartCyl0 = 0x01;
  x.StartCyl1 = 7;
  x.OSType = 0x83;
  x.EndHead = 254;
  x.EndCyl0 = 0x3F;
  x.EndCyl1 = 7;
  x.StartingSector = 28350;
  x.PartitionLength = 4725;
  return x;
}

LocalPartitionInfo Slot(uint8_t type, uint32_t s, uint32_t e) {
  LocalPartitionInfo x{};
  x.OSType = type;
  x.StartCyl = s;
  x.EndCyl = e;
  return x;
}

// The record before: loader bytes, an active ZIDAZUR partition on cylinders
// 1 to 5 in slot 0, the foreign one in slot 2, the signature; its slots as
// the editor loads them.
zfuzz::TableRewrite Untouched() {
  zfuzz::TableRewrite r{};
  for (size_t i = 0; i < sizeof r.before.Reserved0; ++i)
    r.before.Reserved0[i] = static_cast<uint8_t>(i * 7 + 1);
  r.before.Partition[0] = Own(0xFE, 1, 5, 0x80);
  r.before.Partition[2] = Foreign();
  r.before.CheckSum = 0xAA55;
  r.after = r.before;
  r.wanted[0] = Slot(0xFE, 1, 5);
  r.wanted[2] = Slot(0x83, 30, 34);
  std::copy(r.wanted, r.wanted + 4, r.slots);
  return r;
}

// Slot 1 asked for as type `type` on cylinders s to e and written as `entry`
// with the slot's type `slot_type` after the rewrite.
zfuzz::TableRewrite Created(uint8_t type, uint8_t s, uint8_t e, const PartitionEntry& entry,
                            uint8_t slot_type) {
  zfuzz::TableRewrite r = Untouched();
  r.touched[1] = true;
  r.wanted[1] = Slot(type, s, e);
  r.after.Partition[1] = entry;
  r.slots[1] = Slot(slot_type, s, e);
  return r;
}

// Slot 0 deleted: the slot emptied, its entry written as `entry`.
zfuzz::TableRewrite Deleted(const PartitionEntry& entry) {
  zfuzz::TableRewrite r = Untouched();
  r.touched[0] = true;
  r.wanted[0] = LocalPartitionInfo{};
  r.slots[0] = LocalPartitionInfo{};
  r.after.Partition[0] = entry;
  return r;
}

template <typename F>
zfuzz::TableRewrite Then(zfuzz::TableRewrite r, F change) {
  change(r);
  return r;
}

struct Case {
  const char* name;
  std::function<zfuzz::TableRewrite()> rewrite;
  const char* finding;  // "" for a rewrite that must pass
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Cylinders 10 to 14 are 4725 blocks, under the 16348 that make a FAT16
// partition; 10 to 29 are 18900, over it.
const Case kCases[] = {
    {"NothingChangedPasses", [] { return Untouched(); }, ""},
    {"NewZidazurPasses", [] { return Created(0xFE, 10, 20, Own(0xFE, 10, 20), 0xFE); }, ""},
    {"SmallFAT12Passes", [] { return Created(0x01, 10, 14, Own(0x01, 10, 14), 0x01); }, ""},
    {"LargeFAT12RaisedPasses", [] { return Created(0x01, 10, 29, Own(0x04, 10, 29), 0x04); }, ""},
    {"DeletionPasses", [] { return Deleted(PartitionEntry{}); }, ""},
    {"ActiveEntryMovedPasses",
     [] {
       return Then(Untouched(), [](auto& r) {
         r.touched[0] = true;
         r.wanted[0] = r.slots[0] = Slot(0xFE, 1, 8);
         r.after.Partition[0] = Own(0xFE, 1, 8, 0x80);
       });
     },
     ""},

    {"LoaderByteChanged",
     [] {
       return Then(Created(0xFE, 10, 20, Own(0xFE, 10, 20), 0xFE),
                   [](auto& r) { r.after.Reserved0[100] ^= 1; });
     },
     "bytes outside the table changed"},
    {"SignatureLost", [] { return Then(Untouched(), [](auto& r) { r.after.CheckSum = 0; }); },
     "bytes outside the table changed"},
    {"ForeignEntryRewritten",
     [] {
       return Then(Created(0xFE, 10, 20, Own(0xFE, 10, 20), 0xFE),
                   [](auto& r) { r.after.Partition[2].EndHead = 14; });
     },
     "untouched entry 2 rewritten"},
    {"DeletedEntryKeepsItsBlockFields",
     [] {
       PartitionEntry e = Own(0xFE, 1, 5);
       e.OSType = 0;
       return Deleted(e);
     },
     "emptied entry 0 not all zero"},
    {"LargeFAT12NotRaised", [] { return Created(0x01, 10, 29, Own(0x01, 10, 29), 0x01); },
     "entry 1 type 1, wanted 4"},
    {"RaisedInTheEntryOnly", [] { return Created(0x01, 10, 29, Own(0x04, 10, 29), 0x01); },
     "slot 1 still differs"},
    {"SmallFAT12Raised", [] { return Created(0x01, 10, 14, Own(0x04, 10, 14), 0x04); },
     "entry 1 type 4, wanted 1"},
    {"OneCylinderTooMany", [] { return Created(0xFE, 10, 20, Own(0xFE, 10, 21), 0xFE); },
     "entry 1 decodes 10..21, written 10..20"},
    // From cylinder 0 the first track (63 blocks) is no part of the
    // partition: 945 - 63 = 882 blocks, from block 63, head 1.
    {"FirstTrackCounted",
     [] {
       PartitionEntry e = Own(0x01, 0, 0);
       e.StartHead = 1;
       e.StartingSector = 63;
       e.PartitionLength = ztest::kCylinderBlocks;
       return Created(0x01, 0, 0, e, 0x01);
     },
     "entry 1 length or boot indicator wrong"},
    {"BootIndicatorDropped",
     [] {
       return Then(Untouched(), [](auto& r) {
         r.touched[0] = true;
         r.wanted[0] = r.slots[0] = Slot(0xFE, 1, 8);
         r.after.Partition[0] = Own(0xFE, 1, 8);
       });
     },
     "entry 0 length or boot indicator wrong"},
    {"StartHeadNotOwn",
     [] {
       PartitionEntry e = Own(0xFE, 10, 20);
       e.StartHead = 1;
       return Created(0xFE, 10, 20, e, 0xFE);
     },
     "written entry 1 not in own encoding"},
    {"SlotLeftApartFromItsEntry",
     [] { return Then(Untouched(), [](auto& r) { r.slots[0] = Slot(0xFE, 1, 6); }); },
     "slot 0 still differs"},
};

class TableRewriteChecks : public ::testing::TestWithParam<Case> {};

TEST_P(TableRewriteChecks, GiveTheFindingTheRewriteCalledFor) {
  const std::string found = zfuzz::CheckTableRewrite(GetParam().rewrite());
  const std::string finding = GetParam().finding;
  if (finding.empty()) {
    EXPECT_EQ(found, "");
  } else {
    EXPECT_NE(found.find(finding), std::string::npos) << "found: \"" << found << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(Pairs, TableRewriteChecks, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
