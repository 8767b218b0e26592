// The volume layout: the size table, the corrections that keep the FAT
// type and the cluster count in agreement, and the refusals.
#include "app/fatlayout.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "fat/reference_volumes.h"

namespace {

using ztest::kReference;
using ztest::LayoutCase;

void ExpectLayout(const LayoutCase& c) {
  FatLayout l;
  ASSERT_EQ(ComputeFatLayout(c.start, c.end, c.type, &l), FAT_LAYOUT_OK);
  EXPECT_EQ(l.IsFAT12, c.fat12);
  EXPECT_EQ(l.WasteSectors, c.start == 0 ? 63u : 0u);
  EXPECT_EQ(l.StartingSector, c.start * 945 + l.WasteSectors);
  EXPECT_EQ(l.TotalSectors, c.total);
  EXPECT_EQ(l.SectorsPerCluster, c.spc);
  EXPECT_EQ(l.NumberOfClusters, c.clusters);
  EXPECT_EQ(l.SectorsPerFAT, c.spf);
  EXPECT_EQ(l.BadEntriesStart, c.bad);
  EXPECT_EQ(l.FirstFATSector, c.fat1);
  EXPECT_EQ(l.SecondFATSector, c.fat2);
  EXPECT_EQ(l.RootDirSector, c.root);
  EXPECT_EQ(FatLayoutBlockWrites(&l), c.writes);
}

// Volumes the size table alone would get wrong, and the sizes around the
// FAT16 limit.
const LayoutCase kCorrected[] = {
    // Own type, 17 cylinders: 3984 clusters of 4 blocks; 2 blocks give 7952.
    {"own_0_16_smaller_clusters", 0, 16, 0xFE, 0, 16002, 2, 8001, 32, 130, 64, 96, 128, 99},
    // Five cylinders are the least that FAT16 can fill, at one block a cluster.
    {"own_0_4_one_block_clusters", 0, 4, 0xFE, 0, 4662, 1, 4662, 19, 108, 64, 83, 102, 73},
    {"own_1_5_one_block_clusters", 1, 5, 0xFE, 0, 4725, 1, 4725, 19, 234, 946, 965, 984, 73},
    // Four cylinders hold too few clusters for FAT16 at any size: FAT12.
    {"own_0_3_fat12", 0, 3, 0xFE, 1, 3717, 4, 929, 3, 739, 64, 67, 70, 41},
    {"own_1_4_fat12", 1, 4, 0xFE, 1, 3780, 4, 945, 3, 787, 946, 949, 952, 41},
    // Every small size from cylinder 1, by hand. Blocks = cylinders x 945;
    // N = blocks / spc; FAT12 tables of (3N + 1023) / 1024 blocks with the
    // filled tail from 3N mod 1024, FAT16 ones of (2N + 511) / 512 from 2N
    // mod 512; tables from block 946, the root after them; the writes are
    // the boot sector, both tables, two heads again and 32 root blocks.
    // 1 cylinder: 945 / 4 = 236; 708 / 1024 -> 1 block, tail at 708.
    {"own_1_1_fat12", 1, 1, 0xFE, 1, 945, 4, 236, 1, 708, 946, 947, 948, 37},
    // 2: 1890 / 4 = 472; 1416 -> 2 blocks, 1416 - 1024 = 392.
    {"own_1_2_fat12", 1, 2, 0xFE, 1, 1890, 4, 472, 2, 392, 946, 948, 950, 39},
    // 3: 2835 / 4 = 708; 2124 -> 3 blocks, 2124 - 2048 = 76.
    {"own_1_3_fat12", 1, 3, 0xFE, 1, 2835, 4, 708, 3, 76, 946, 949, 952, 41},
    // 8: 7560 at 1 block; 15120 -> 30 blocks, 15120 - 29 x 512 = 272.
    {"own_1_8_one_block_clusters", 1, 8, 0xFE, 0, 7560, 1, 7560, 30, 272, 946, 976, 1006, 95},
    // 9: 8505 / 2 = 4252; 8504 -> 17 blocks, 8504 - 16 x 512 = 312.
    {"own_1_9_two_block_clusters", 1, 9, 0xFE, 0, 8505, 2, 4252, 17, 312, 946, 963, 980, 69},
    // 17: 16065 / 2 = 8032; 16064 -> 32 blocks, 16064 - 31 x 512 = 192
    // (at 4 blocks: 4016, and (16065 - 1 - 32 - 32) / 4 = 4000 data clusters).
    {"own_1_17_two_block_clusters", 1, 17, 0xFE, 0, 16065, 2, 8032, 32, 192, 946, 978, 1010, 99},
    // 18: 17010 / 4 = 4252, as at 9 cylinders; (17010 - 67) / 4 = 4235 data
    // clusters, FAT16 by the count: the size rule's volume, kept.
    {"own_1_18_size_rule", 1, 18, 0xFE, 0, 17010, 4, 4252, 17, 312, 946, 963, 980, 69},
    // Entries written elsewhere: a small FAT16 entry and a large FAT12 one.
    {"dos16_0_10_smaller_clusters", 0, 10, 0x04, 0, 10332, 2, 5166, 21, 92, 64, 85, 106, 77},
    {"dos06_0_10_smaller_clusters", 0, 10, 0x06, 0, 10332, 2, 5166, 21, 92, 64, 85, 106, 77},
    // A FAT12 entry of 18 cylinders or more holds too many clusters for
    // FAT12: FAT16, as this system types and formats a partition that size.
    {"dos12_0_17_fat16", 0, 17, 0x01, 0, 16947, 4, 4236, 17, 280, 64, 81, 98, 69},
    {"dos12_0_30_fat16", 0, 30, 0x01, 0, 29232, 4, 7308, 29, 280, 64, 93, 122, 93},
    {"dos12_0_300_fat16", 0, 300, 0x01, 0, 284382, 8, 35547, 139, 438, 64, 203, 342, 313},
    // Around the FAT16 limit. 2219 cylinders give 65529 table entries but
    // 65512 data clusters: still a sound volume at 32 blocks, kept as it is.
    {"own_2218_cyl", 1, 2218, 0xFE, 0, 2096010, 32, 65500, 256, 440, 946, 1202, 1458, 547},
    {"own_2219_cyl", 1, 2219, 0xFE, 0, 2096955, 32, 65529, 256, 498, 946, 1202, 1458, 547},
    {"own_2219_cyl_at_0", 0, 2218, 0xFE, 0, 2096892, 32, 65527, 256, 494, 64, 320, 576, 547},
    // 2220 cylinders would give 65542 data clusters: 64 blocks a cluster.
    {"own_2220_cyl", 1, 2220, 0xFE, 0, 2097900, 64, 32779, 129, 22, 946, 1075, 1204, 293},
    {"own_2220_cyl_at_0", 0, 2219, 0xFE, 0, 2097837, 64, 32778, 129, 20, 64, 193, 322, 293},
    // The largest that 64 blocks a cluster can hold.
    {"own_4438_cyl", 1, 4438, 0xFE, 0, 4193910, 64, 65529, 256, 498, 946, 1202, 1458, 547},
    {"own_4438_cyl_at_0", 0, 4437, 0xFE, 0, 4193847, 64, 65528, 256, 496, 64, 320, 576, 547},
};

// Tables whose entries end at a block's end or just past it, by hand. N is
// the entries provided (blocks / spc), E the entries in use (the data
// clusters + 2); a FAT16 entry is 2 bytes, a FAT12 one 3 nibbles; the tail
// filled with bad marks starts at 2N mod 512 (FAT16) or 3N mod 1024
// (FAT12) of the last block, and a tail of 0 is not written again.
const LayoutCase kTableEnds[] = {
    // 64 cylinders at 0: 60417 blocks / 4 = 15104 = N; 2N = 30208 = 59 x 512
    // exactly: no tail; data (60417 - 1 - 118 - 32) / 4 = 15066.
    {"fat16_provided_end_at_block_end", 0, 63, 0xFE, 0, 60417, 4, 15104, 59, 0, 64, 123, 182, 151},
    // 38 at 0: 35847 / 4 = 8961; 2N = 17922 = 35 x 512 + 2: one entry past.
    {"fat16_provided_end_one_entry_past", 0, 37, 0xFE, 0, 35847, 4, 8961, 36, 2, 64, 100, 136, 107},
    // 473 at 0: 446922 / 8 = 55865; 2N = 111730 = 218 x 512 + 114; data
    // (446922 - 1 - 438 - 32) / 8 = 55806, E = 55808, 2E = 111616 = 218 x 512:
    // the last entry in use ends at the end of the table's block 218.
    {"fat16_in_use_end_at_block_end", 0, 472, 0xFE, 0, 446922, 8, 55865, 219, 114, 64, 283, 502,
     473},
    // 332 at 0: 313677 / 8 = 39209; 2N = 78418 = 153 x 512 + 82; data
    // (313677 - 1 - 308 - 32) / 8 = 39167, E = 39169, 2E = 78338 = 153 x 512 +
    // 2: the last entry in use is alone in the last block, before the tail.
    {"fat16_in_use_one_entry_past", 0, 331, 0xFE, 0, 313677, 8, 39209, 154, 82, 64, 218, 372, 343},
    // No whole-cylinder FAT12 volume ends its table at a block's end; the
    // nearest: 13 cylinders from 1, 12285 / 4 = 3071; 3N = 9213 = 9 x 1024 -
    // 3: one entry short of the ninth block's end (the tail offset 1021 lies
    // past the block, so the block stays as the zeroed tables left it).
    {"fat12_provided_one_entry_short", 1, 13, 0x01, 1, 12285, 4, 3071, 9, 1021, 946, 955, 964, 53},
    // 3 cylinders at 0: 2772 / 4 = 693; 3N = 2079 = 2 x 1024 + 31; data
    // (2772 - 1 - 6 - 32) / 4 = 683, E = 685: 2055 nibbles, 1027.5 bytes, the
    // last entry ending on half a byte 3.5 bytes into the third block, well
    // before the tail at 31.
    {"fat12_in_use_ends_on_half_a_byte", 0, 2, 0x01, 1, 2772, 4, 693, 3, 31, 64, 67, 70, 41},
};

class ReferenceLayout : public testing::TestWithParam<LayoutCase> {};
TEST_P(ReferenceLayout, MatchesTable) { ExpectLayout(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Fat, ReferenceLayout, testing::ValuesIn(kReference),
                         [](const auto& info) { return std::string(info.param.name); });

class CorrectedLayout : public testing::TestWithParam<LayoutCase> {};
TEST_P(CorrectedLayout, MatchesTable) { ExpectLayout(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Fat, CorrectedLayout, testing::ValuesIn(kCorrected),
                         [](const auto& info) { return std::string(info.param.name); });

class TableEndLayout : public testing::TestWithParam<LayoutCase> {};
TEST_P(TableEndLayout, MatchesTable) { ExpectLayout(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Fat, TableEndLayout, testing::ValuesIn(kTableEnds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FatLayoutRefusal, RangesAndSizesThatHoldNoVolume) {
  struct {
    uint32_t start, end;
    uint8_t type;
    int result;
  } cases[] = {
      {0, 4438, 0xFE, FAT_LAYOUT_TOO_LARGE},  // 4,194,792 blocks
      {1, 4439, 0xFE, FAT_LAYOUT_TOO_LARGE},  // 4,194,855 blocks
      {0, 4000000, 0xFE, FAT_LAYOUT_TOO_LARGE},
      {0, 100000, 0x01, FAT_LAYOUT_TOO_LARGE},  // too large as FAT12 and as FAT16
      {10, 9, 0xFE, FAT_LAYOUT_BAD_RANGE},
      {4544937, 4544937, 0xFE, FAT_LAYOUT_OK},  // the last whole cylinder below 2^32 blocks
      {4544937, 4544938, 0xFE, FAT_LAYOUT_BAD_RANGE},
      {0xFFFFFFFF, 0xFFFFFFFF, 0xFE, FAT_LAYOUT_BAD_RANGE},
      {0, 0xFFFFFFFF, 0x01, FAT_LAYOUT_BAD_RANGE},
  };
  for (const auto& c : cases) {
    FatLayout l;
    l.TotalSectors = 12345;
    EXPECT_EQ(ComputeFatLayout(c.start, c.end, c.type, &l), c.result)
        << c.start << "-" << c.end << " type " << int(c.type);
    if (c.result != FAT_LAYOUT_OK) {
      EXPECT_EQ(l.TotalSectors, 0u);
    }
  }
}

// What a reader makes of the boot sector the layout describes.
struct ReaderView {
  uint64_t data_clusters;
  bool fat12;  // by the cluster count, the only thing readers go by
};

ReaderView Read(const FatLayout& l) {
  const uint64_t overhead = 1 + 2 * uint64_t{l.SectorsPerFAT} + 32;
  const uint64_t data = (l.TotalSectors - overhead) / l.SectorsPerCluster;
  return {data, data < 4085};
}

// What the size table asks for, without any correction: the type from
// the type byte, the cluster size from the volume size.
struct Asked {
  bool fat12;
  uint32_t total;
  uint16_t spc;
};

Asked SizeTable(uint32_t start, uint32_t end, uint8_t type) {
  const uint32_t total = (end - start + 1) * 945 - (start == 0 ? 63 : 0);
  const uint16_t spc = total < 0x40000 ? 4 : total < 0x80000 ? 8 : total < 0x100000 ? 16 : 32;
  return {type == 0x01, total, spc};
}

// Whether readers take the asked volume for the type it declares. Its
// tables are the least that hold an entry per cluster: FAT12 entries are 3
// nibbles, FAT16 ones 2 bytes.
bool Agrees(const Asked& a) {
  const uint64_t entries = a.total / a.spc;
  const uint64_t table_blocks = a.fat12 ? (entries * 3 + 1023) / 1024 : (entries * 2 + 511) / 512;
  const uint64_t data = (a.total - 1 - 2 * table_blocks - 32) / a.spc;
  if (a.fat12) return data >= 1 && data <= 4084;
  return data >= 4087 && data <= 65524;
}

// Every partition of 1 to 4500 cylinders, at cylinder 0 and further in, of
// every type that may be formatted.
TEST(FatLayoutSweep, EveryVolumeIsReadAsItsOwnTypeAndAgreeingOnesAreKept) {
  int kept = 0, corrected = 0, refused = 0;
  for (uint32_t start : {0u, 1u, 3000u}) {
    for (uint32_t cylinders = 1; cylinders <= 4500; ++cylinders) {
      for (uint8_t type : {0x01, 0x04, 0x06, 0xFE}) {
        const uint32_t end = start + cylinders - 1;
        FatLayout l;
        const int rc = ComputeFatLayout(start, end, type, &l);
        const Asked asked = SizeTable(start, end, type);
        SCOPED_TRACE(testing::Message() << start << "-" << end << " type " << int(type));
        if (rc != FAT_LAYOUT_OK) {
          ASSERT_EQ(rc, FAT_LAYOUT_TOO_LARGE);
          // Refused only where 64-block clusters hold more than FAT16 can.
          ASSERT_GT(asked.total / 64, 65524u);
          ++refused;
          continue;
        }
        const ReaderView v = Read(l);
        ASSERT_EQ(bool(l.IsFAT12), v.fat12);
        ASSERT_EQ(l.DataClusters, v.data_clusters);
        ASSERT_TRUE(v.data_clusters != 4085 && v.data_clusters != 4086);
        ASSERT_LE(v.data_clusters, 65524u);
        ASSERT_GE(v.data_clusters, 1u);
        ASSERT_TRUE(l.SectorsPerCluster >= 1 && l.SectorsPerCluster <= 64 &&
                    (l.SectorsPerCluster & (l.SectorsPerCluster - 1)) == 0);
        // The tables hold an entry for every cluster, and the filled tail of
        // their last block lies past the last entry in use.
        const uint64_t in_use_end =
            l.IsFAT12 ? ((v.data_clusters + 2) * 3 + 1) / 2 : (v.data_clusters + 2) * 2;
        ASSERT_GE(uint64_t{l.SectorsPerFAT} * 512, in_use_end);
        if (l.BadEntriesStart != 0 && l.BadEntriesStart < 512) {
          ASSERT_GE((uint64_t{l.SectorsPerFAT} - 1) * 512 + l.BadEntriesStart, in_use_end);
        }
        ASSERT_EQ(l.StartingSector, start * 945 + (start == 0 ? 63 : 0));
        ASSERT_EQ(l.TotalSectors, asked.total);
        ASSERT_EQ(l.NumberOfClusters, l.TotalSectors / l.SectorsPerCluster);
        // Every table block but the last holds entries in use or provided.
        ASSERT_LT(uint64_t{l.SectorsPerFAT - 1u} * 512,
                  l.IsFAT12 ? (uint64_t{l.NumberOfClusters} * 3 + 1) / 2
                            : uint64_t{l.NumberOfClusters} * 2);
        if (Agrees(asked)) {
          // The asked volume is kept as it is.
          ASSERT_EQ(bool(l.IsFAT12), asked.fat12);
          ASSERT_EQ(l.SectorsPerCluster, asked.spc);
          ++kept;
        } else {
          ++corrected;
        }
      }
    }
  }
  // Both kinds occur: the sweep exercises the corrections as well.
  EXPECT_GT(kept, 0);
  EXPECT_GT(corrected, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
