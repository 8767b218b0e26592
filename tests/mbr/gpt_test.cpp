// The GPT reader and the cylinders a GPT holds: which headers and arrays
// count (both CRCs, the header's own address, sane sizes), what a damaged
// one is, what the entries say, and how the partitions and the GPT's own
// blocks fence off cylinders for the free-space arithmetic.
#include "app/gpt.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/partition_table.h"
#include "support/disk_signatures.h"

namespace {

using ztest::Block;
using ztest::Blocks;
using ztest::GptLayout;

// The disk the reader reads: blocks by address (others read as zeros), and
// one address whose read fails.
const Blocks* g_disk = nullptr;
std::optional<uint32_t> g_unreadable;

int ReadBlock(uint32_t lba, uint8_t* buffer) {
  if (g_unreadable == lba) return -1;
  const auto it = g_disk->find(lba);
  if (it == g_disk->end())
    std::memset(buffer, 0, 512);
  else
    std::memcpy(buffer, it->second.data(), 512);
  return 0;
}

constexpr uint64_t kDiskBlocks = 131072;  // 64 MiB

GptLayout ThreeParts() {
  GptLayout g;
  g.parts = {{2048, 18431, "boot"}, {18432, 34815, "root"}, {34816, 51199, "data"}};
  return g;
}

int Read(const Blocks& disk, GptTable* table) {
  g_disk = &disk;
  return ReadGpt(ReadBlock, kDiskBlocks, table);
}

GptTable g_table;  // large: kept out of the stack

struct HeaderCase {
  const char* what;
  std::function<void(Blocks&)> spoil;
  int want;
  std::optional<uint32_t> unreadable = std::nullopt;
  // kGone: the backup header is gone too, so only the primary counts;
  // kKept: it is there and not used; kRead: it is the one read.
  enum { kGone, kKept, kRead } backup = kGone;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.what; }

// Changes a header field and seals the header again, so that only the
// field's value is wrong.
std::function<void(Blocks&)> Field(int offset, uint64_t value, int bytes) {
  return [=](Blocks& d) {
    ztest::put_le(d[1].data() + offset, value, bytes);
    ztest::seal_gpt_header(d[1]);
  };
}

const HeaderCase kHeaders[] = {
    {"intact", [](Blocks&) {}, GPT_VALID},
    {"no header at all", [](Blocks& d) { d.erase(1); }, GPT_ABSENT},
    {"another signature", Field(0, 0x5452415020494645u ^ 1, 8), GPT_ABSENT},
    {"header CRC wrong", [](Blocks& d) { d[1][40] ^= 1; }, GPT_ABSENT},
    {"header claims to be elsewhere", Field(24, 2, 8), GPT_ABSENT},
    {"header size below the minimum", Field(12, 91, 4), GPT_ABSENT},
    {"header unreadable", [](Blocks&) {}, GPT_ABSENT, 1},
    {"array CRC wrong", [](Blocks& d) { d[2][100] ^= 1; }, GPT_DAMAGED},
    {"array unreadable", [](Blocks&) {}, GPT_DAMAGED, 20},
    {"entry size not a multiple of 128", Field(84, 100, 4), GPT_DAMAGED},
    {"array past the size read", Field(80, kGptMaxEntries + 1, 4), GPT_DAMAGED},
    {"usable range reversed", Field(40, 200000, 8), GPT_DAMAGED},
    // The backup header in the last block stands in for a missing primary,
    // never for a damaged one.
    {"primary gone, backup read", [](Blocks& d) { d.erase(1); }, GPT_VALID, std::nullopt,
     HeaderCase::kRead},
    {"primary spoilt, backup read", [](Blocks& d) { d[1][40] ^= 1; }, GPT_VALID, std::nullopt,
     HeaderCase::kRead},
    {"primary gone, backup array wrong",
     [](Blocks& d) {
       d.erase(1);
       d[kDiskBlocks - 33][0] ^= 1;
     },
     GPT_DAMAGED, std::nullopt, HeaderCase::kRead},
    {"primary damaged, backup intact", [](Blocks& d) { d[2][100] ^= 1; }, GPT_DAMAGED, std::nullopt,
     HeaderCase::kKept},
};

class GptHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(GptHeader, CountsOnlyWithBothChecksums) {
  const HeaderCase& c = GetParam();
  Blocks disk = ztest::gpt_blocks(kDiskBlocks, ThreeParts());
  if (c.backup == HeaderCase::kGone) disk.erase(kDiskBlocks - 1);
  c.spoil(disk);
  g_unreadable = c.unreadable;
  EXPECT_EQ(Read(disk, &g_table), c.want);
  g_unreadable.reset();
  EXPECT_EQ(g_table.Count, c.want == GPT_VALID ? 3u : 0u);
  EXPECT_EQ(g_table.FromBackup, c.backup == HeaderCase::kRead);
}

INSTANTIATE_TEST_SUITE_P(Gpt, GptHeader, ::testing::ValuesIn(kHeaders), [](const auto& info) {
  std::string n = info.param.what;
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

TEST(GptEntries, KeepNumberBlocksAndName) {
  GptLayout g = ThreeParts();
  g.parts.push_back({60000, 50000, "reversed"});
  g.parts[1].name = "r\xC3\xB6ot";  // bytes past ASCII
  std::vector<uint8_t> array = ztest::gpt_array(g);
  std::memset(array.data(), 0, 128);  // entry 1 unused: the others keep their numbers
  Blocks disk = ztest::gpt_blocks(kDiskBlocks, g);
  for (size_t k = 0; k < 32; ++k) std::memcpy(disk[2 + k].data(), array.data() + 512 * k, 512);
  ztest::put_le(disk[1].data() + 88, ztest::crc32(array), 4);
  ztest::seal_gpt_header(disk[1]);

  ASSERT_EQ(Read(disk, &g_table), GPT_VALID);
  ASSERT_EQ(g_table.Count, 3u);
  EXPECT_EQ(g_table.Partitions[0].Number, 2u);
  EXPECT_EQ(g_table.Partitions[0].FirstLBA, 18432u);
  EXPECT_EQ(g_table.Partitions[0].LastLBA, 34815u);
  EXPECT_STREQ(g_table.Partitions[0].Name, "r??ot");
  EXPECT_STREQ(g_table.Partitions[1].Name, "data");
  EXPECT_EQ(g_table.Partitions[2].Number, 4u);
  EXPECT_EQ(g_table.Partitions[2].FirstLBA, 50000u) << "a reversed entry claims both ends";
  EXPECT_EQ(g_table.Partitions[2].LastLBA, 60000u);
  char guid[37];
  GptGuidText(g_table.Partitions[0].TypeGuid, guid);
  EXPECT_STREQ(guid, "0FC63DAF-8483-4772-8E79-3D69D8477DE4");
}

TEST(GptEntries, LargerEntriesAreReadAtTheirStride) {
  GptLayout g = ThreeParts();
  g.entries = 64;
  g.entry_size = 256;
  ASSERT_EQ(Read(ztest::gpt_blocks(kDiskBlocks, g), &g_table), GPT_VALID);
  ASSERT_EQ(g_table.Count, 3u);
  EXPECT_EQ(g_table.Partitions[2].FirstLBA, 34816u);
}

// ---- the fence ------------------------------------------------------------------
struct FenceCase {
  const char* what;
  uint64_t disk_blocks;
  GptLayout layout;
  std::vector<CylinderRange> runs;
};

const FenceCase kFences[] = {
    // Header and array in cylinder 0; backup in the last cylinders (131072 /
    // 945 = 138.7); partitions at cylinders 2-19, 19-36, 36-54 merge.
    {"partitions touching by a shared cylinder",
     kDiskBlocks,
     ThreeParts(),
     {{0, 0}, {2, 54}, {138, 138}}},
    {"no partitions: only the GPT's own blocks", kDiskBlocks, GptLayout{}, {{0, 0}, {138, 138}}},
    {"first usable block beyond cylinder 0",
     kDiskBlocks,
     GptLayout{{{3000, 3999, "a"}}, 128, 128, 2048},
     {{0, 4}, {138, 138}}},
    // Partitions ending on the first block of a cylinder (18900 = 20 x 945,
    // 37800 = 40 x 945) and starting on the last block of one (28349 is
    // the last of cylinder 29): those cylinders are taken too.
    {"partitions ending on a cylinder's first block, starting on its last",
     kDiskBlocks,
     GptLayout{{{2048, 18900, "a"}, {28349, 37800, "b"}}, 128, 128, 34},
     {{0, 0}, {2, 20}, {29, 40}, {138, 138}}},
    {"a partition reaching the backup",
     kDiskBlocks,
     GptLayout{{{100000, 131038, "z"}}, 128, 128, 34},
     {{0, 0}, {105, 138}}},
};

void PrintTo(const FenceCase& c, std::ostream* os) { *os << c.what; }

class GptFenceRuns : public ::testing::TestWithParam<FenceCase> {};

TEST_P(GptFenceRuns, CoverEveryBlockOfTheGpt) {
  const FenceCase& c = GetParam();
  const Blocks disk = ztest::gpt_blocks(c.disk_blocks, c.layout);
  g_disk = &disk;
  ASSERT_EQ(ReadGpt(ReadBlock, c.disk_blocks, &g_table), GPT_VALID);
  CylinderFence fence;
  BuildGptFence(&g_table, c.disk_blocks, &fence);
  std::vector<std::pair<uint32_t, uint32_t>> got, want;
  for (uint32_t k = 0; k < fence.Count; ++k)
    got.emplace_back(fence.Runs[k].StartCyl, fence.Runs[k].EndCyl);
  for (const CylinderRange& r : c.runs) want.emplace_back(r.StartCyl, r.EndCyl);
  EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(Gpt, GptFenceRuns, ::testing::ValuesIn(kFences));

// The free-space functions see the fence as occupied, beside the slots.
class FreeBesideGpt : public ::testing::Test {
 protected:
  void SetUp() override {
    OpenDiskFence.Count = 3;
    OpenDiskFence.Runs[0] = {0, 0};
    OpenDiskFence.Runs[1] = {36, 54};
    OpenDiskFence.Runs[2] = {138, 138};
  }
  void TearDown() override { OpenDiskFence.Count = 0; }
  LocalPartitionInfo slots[4] = {{0, 0x83, 0, 2, 19}, {0, 0x83, 0, 19, 36}, {}, {}};
};

TEST_F(FreeBesideGpt, GapsStepOverSlotsAndRuns) {
  std::vector<std::pair<uint32_t, uint32_t>> gaps;
  CylinderRange gap;
  for (uint32_t from = 0; FirstFreeGap(slots, from, 138, &gap); from = gap.EndCyl + 1)
    gaps.emplace_back(gap.StartCyl, gap.EndCyl);
  const std::vector<std::pair<uint32_t, uint32_t>> want = {{1, 1}, {55, 137}};
  EXPECT_EQ(gaps, want);
}

TEST_F(FreeBesideGpt, RangesOverARunAreNotFree) {
  const struct {
    uint32_t s, e;
    int free;
  } cases[] = {{55, 137, 1}, {1, 1, 1},     {0, 1, 0},    {40, 40, 0},
               {54, 60, 0},  {137, 138, 0}, {100, 200, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(CylindersFree(slots, c.s, c.e), c.free) << c.s << "-" << c.e;
}

}  // namespace
