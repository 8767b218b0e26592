// Entries written by other tools: how they are decoded, that they are
// listed by the cylinders of their blocks, that a rewrite of the table leaves
// them byte for byte unless their slot changed, and that they are told apart
// from this system's own encoding.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "app/partition_table.h"

namespace {

using Bytes = std::array<uint8_t, 16>;

PartitionEntry entry_of(const Bytes& b) {
  PartitionEntry e;
  std::memcpy(&e, b.data(), 16);
  return e;
}

Bytes bytes_of(const PartitionEntry& e) {
  Bytes b;
  std::memcpy(b.data(), &e, 16);
  return b;
}

// Little-endian 32-bit value as four bytes.
#define LE32(v)                                                               \
  uint8_t((v)&0xFF), uint8_t(((v) >> 8) & 0xFF), uint8_t(((v) >> 16) & 0xFF), \
      uint8_t(((v) >> 24) & 0xFF)

struct ForeignCase {
  const char* name;
  Bytes entry;
  uint32_t start, end;     // as decoded from the cylinder bytes
  CylinderRange occupied;  // the cylinders of its blocks
  const char* line;        // as listed: those cylinders, its length in megabytes
};

const ForeignCase kForeignCases[] = {
    // 255 heads: the CHS bytes say cylinders 0 to 1023 of another geometry;
    // the blocks go far beyond 1023 cylinders of 945 blocks.
    {"other_geometry_large_fat16",
     {0x80, 1, 0x01, 0x00, 0x06, 254, 0xFF, 0xFF, LE32(63u), LE32(20000000u)},
     0,
     1023,
     {0, 21164},
     "\xB3  DOS  \xB3   0     21164  9765"},
    // A start on a 1 MiB boundary (block 2048), CHS in 255/63 geometry.
    {"start_off_a_cylinder_boundary",
     {0x00, 0x20, 0x21, 0x00, 0x83, 0xAC, 0x2A, 0x02, LE32(2048u), LE32(40960u)},
     0,
     2,
     {2, 45},
     "\xB3Non-DOS\xB3   2     45    20  "},
    // Own type, but the blocks are not on cylinder boundaries.
    {"own_type_off_the_encoding",
     {0x00, 0, 0, 0, 0xFE, 0, 0, 0, LE32(2048u), LE32(4096u)},
     2,
     5,
     {2, 6},
     "\xB3ZIDAZUR\xB3   2     6     2   "},
    // Beyond the CHS range with the customary 1023/254/63 in the CHS bytes:
    // cylinder 1023 is not taken, the real blocks are.
    {"beyond_chs_range_saturated_bytes",
     {0x00, 254, 0xFF, 0xFF, 0x07, 254, 0xFF, 0xFF, LE32(2000000u), LE32(1000000u)},
     1023,
     1023,
     {2116, 3174},
     "\xB3Non-DOS\xB3   2116  3174  488 "},
    // Cylinder bytes written modulo 1024 by another tool: the end decodes
    // before the start.
    {"wrapped_cylinder_bytes",
     {0x00, 0, 0xC1, 0xE8, 0x06, 14, 0x3F, 0x06, LE32(945000u), LE32(29295u)},
     1000,
     6,
     {1000, 1030},
     "\xB3  DOS  \xB3   1000  1030  14  "},
    // Own type whose length is shorter than a cylinder: the end decodes
    // before the start.
    {"own_type_shorter_than_a_cylinder",
     {0x00, 0, 0, 0, 0xFE, 0, 0, 0, LE32(945u), LE32(100u)},
     1,
     0,
     {1, 1},
     "\xB3ZIDAZUR\xB3   1     1     0   "},
    // Zero length: only the cylinder bytes say where it lies.
    {"zero_length",
     {0x00, 0, 0x01, 0x0A, 0x0B, 14, 0x3F, 0x0C, LE32(20000u), LE32(0u)},
     10,
     12,
     {10, 12},
     "\xB3Non-DOS\xB3   10    12    1   "},
    {"zero_length_cylinder_bytes_reversed",
     {0x00, 0, 0x01, 0x0C, 0x0B, 14, 0x3F, 0x0A, LE32(0u), LE32(0u)},
     12,
     10,
     {10, 12},
     "\xB3Non-DOS\xB3   10    12    1   "},
    // Block fields near the top of the 32-bit range do not wrap; the line
    // takes its compact form.
    {"block_range_reaching_past_2_to_the_32",
     {0x00, 0, 0, 0, 0xFE, 0, 0, 0, LE32(0xFFFFF000u), LE32(0x2000u)},
     4544934,
     4544941,
     {4544934, 4544943},
     "\xB3ZIDAZUR\xB3 4544934 4544943 4"},
    // A DOS entry of FAT12 type longer than this system would leave at 0x01.
    {"fat12_type_longer_than_16347_blocks",
     {0x80, 1, 0x01, 0x00, 0x01, 14, 0x3F, 0x13, LE32(63u), LE32(18837u)},
     0,
     19,
     {0, 19},
     "\xB3  DOS  \xB3   0     19    9   "},
};

void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.name; }

class ForeignTable : public testing::TestWithParam<ForeignCase> {};

TEST_P(ForeignTable, ListedByItsBlocksAndProtected) {
  const ForeignCase& c = GetParam();
  const PartitionEntry entry = entry_of(c.entry);

  uint32_t s = 0, e = 0;
  const uint8_t type = DecodePartitionEntry(&entry, &s, &e);
  EXPECT_EQ(type, c.entry[4]);
  EXPECT_EQ(s, c.start);
  EXPECT_EQ(e, c.end);
  EXPECT_FALSE(IsOwnPartitionEntry(&entry));

  // The slot as the editor loads it, and its line.
  LocalPartitionInfo slot{1, 0, 0, 7, 7};
  LoadPartitionSlot(&entry, &slot);
  EXPECT_EQ(slot.Created, 0);
  EXPECT_EQ(slot.OSType, type);
  EXPECT_EQ(slot.StartCyl, c.occupied.StartCyl);
  EXPECT_EQ(slot.EndCyl, c.occupied.EndCyl);
  char line[kPartitionLineSize];
  EXPECT_STREQ(MakePartitionLine(line, sizeof line, PartitionTypeLabel(type), slot.StartCyl,
                                 slot.EndCyl, PartitionEntryMegabytes(&entry)),
               c.line);

  // That slot is unchanged, so a rewrite of the table leaves the entry byte
  // for byte, the FAT12 type of a long entry included.
  struct BootSector record;
  std::memset(&record, 0, sizeof record);
  record.CheckSum = kBootSignature;
  record.Partition[1] = entry;
  LocalPartitionInfo slots[4]{};
  slots[1] = slot;
  EXPECT_FALSE(PartitionSlotChanged(&record.Partition[1], &slots[1]));
  EncodePartitionTable(&record, slots);
  EXPECT_EQ(bytes_of(record.Partition[1]), c.entry);
  EXPECT_EQ(slots[1].OSType, type);
}

INSTANTIATE_TEST_SUITE_P(Mbr, ForeignTable, testing::ValuesIn(kForeignCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A disk partitioned elsewhere: a partition is created in a free slot and
// another one deleted; the entries nobody touched stay as read, the new one
// is written in this system's encoding.
TEST(Mbr, RewriteTouchesOnlyChangedSlots) {
  const Bytes foreign0 = {0x80, 0x20, 0x21, 0x00,        0x83,
                          0xAC, 0x2A, 0x02, LE32(2048u), LE32(40960u)};
  const Bytes foreign2 = {0x00, 254,  0xFF, 0xFF,           0x07,
                          254,  0xFF, 0xFF, LE32(2000000u), LE32(1000000u)};
  const Bytes foreign3 = {0x00, 0, 0, 0, 0xFE, 0, 0, 0, LE32(100000u), LE32(50000u)};
  struct BootSector record;
  std::memset(&record, 0x90, sizeof record.Reserved0);
  record.Partition[0] = entry_of(foreign0);
  record.Partition[1] = PartitionEntry{};
  record.Partition[2] = entry_of(foreign2);
  record.Partition[3] = entry_of(foreign3);
  record.CheckSum = kBootSignature;
  const struct BootSector as_read = record;

  // Loaded as the editor loads them.
  LocalPartitionInfo slots[4]{};
  for (int n = 0; n < 4; ++n) LoadPartitionSlot(&record.Partition[n], &slots[n]);
  EncodePartitionTable(&record, slots);
  EXPECT_EQ(std::memcmp(&record, &as_read, sizeof record), 0) << "nothing changed, nothing moved";

  // A creation in the empty slot.
  slots[1] = {1, 0x01, 0, 50, 80};
  EXPECT_TRUE(PartitionSlotChanged(&record.Partition[1], &slots[1]));
  EncodePartitionTable(&record, slots);
  EXPECT_EQ(bytes_of(record.Partition[0]), foreign0);
  EXPECT_EQ(bytes_of(record.Partition[2]), foreign2);
  EXPECT_EQ(bytes_of(record.Partition[3]), foreign3);
  const Bytes created = {0x00, 0, 0x01, 50, 0x04, 14, 0x3F, 80, LE32(47250u), LE32(29295u)};
  EXPECT_EQ(bytes_of(record.Partition[1]), created);
  EXPECT_EQ(slots[1].OSType, 0x04);

  // A deletion: the entry is cleared with its slot.
  slots[2].OSType = 0;
  std::memset(&record.Partition[2], 0, sizeof record.Partition[2]);
  EncodePartitionTable(&record, slots);
  EXPECT_EQ(bytes_of(record.Partition[0]), foreign0);
  EXPECT_EQ(bytes_of(record.Partition[1]), created);
  EXPECT_EQ(bytes_of(record.Partition[2]), Bytes{});
  EXPECT_EQ(bytes_of(record.Partition[3]), foreign3);
  EXPECT_EQ(std::memcmp(record.Reserved0, as_read.Reserved0, sizeof record.Reserved0), 0);
  EXPECT_EQ(record.CheckSum, kBootSignature);
}

// A slot whose type or range no longer matches its entry is rewritten in
// this system's encoding, its boot indicator kept; a slot emptied without
// its entry is cleared.
TEST(Mbr, ChangedSlotsAreEncodedAfresh) {
  const Bytes foreign = {0x80, 1, 0x01, 0x00, 0x06, 254, 0xFF, 0xFF, LE32(63u), LE32(20000000u)};
  struct Case {
    const char* what;
    LocalPartitionInfo slot;
    Bytes expected;
  };
  const Case cases[] = {
      {"other type",
       {0, 0x04, 0, 0, 1023},
       {0x80, 1, 0x01, 0x00, 0x04, 14, 0xFF, 0xFF, LE32(63u), LE32(967617u)}},
      {"other start",
       {0, 0x06, 0, 1, 1023},
       {0x80, 0, 0x01, 0x01, 0x06, 14, 0xFF, 0xFF, LE32(945u), LE32(966735u)}},
      {"other end",
       {0, 0x06, 0, 0, 16},
       {0x80, 1, 0x01, 0x00, 0x06, 14, 0x3F, 0x10, LE32(63u), LE32(16002u)}},
      {"emptied", {0, 0x00, 0, 0, 1023}, Bytes{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct BootSector record {};
    record.Partition[0] = entry_of(foreign);
    LocalPartitionInfo slots[4]{};
    slots[0] = c.slot;
    EXPECT_TRUE(PartitionSlotChanged(&record.Partition[0], &slots[0]));
    EncodePartitionTable(&record, slots);
    EXPECT_EQ(bytes_of(record.Partition[0]), c.expected);
  }
}

TEST(Mbr, EmptyEntryWithStrayBytes) {
  const Bytes stray = {0x00, 1, 2, 3, 0x00, 5, 6, 7, LE32(8u), LE32(9u)};
  const PartitionEntry entry = entry_of(stray);
  uint32_t s = 0, e = 0;
  EXPECT_EQ(DecodePartitionEntry(&entry, &s, &e), 0);
  EXPECT_FALSE(IsOwnPartitionEntry(&entry)) << "this system clears all 16 bytes of an empty entry";
  EXPECT_EQ(PartitionEntryCylinders(&entry, &s, &e), 0);
  // An empty slot over it is unchanged: the bytes stay as read.
  struct BootSector record {};
  record.Partition[3] = entry;
  LocalPartitionInfo slots[4]{};
  EncodePartitionTable(&record, slots);
  EXPECT_EQ(bytes_of(record.Partition[3]), stray);
}

// An own-encoded entry is recognised whatever its boot indicator; any single
// byte of its placement changed makes it foreign. (Its type byte alone is
// free: below cylinder 1024 every type is encoded alike.)
TEST(Mbr, AnyChangedByteMakesAnOwnEntryForeign) {
  for (uint8_t active : {uint8_t{0x00}, uint8_t{0x80}}) {
    PartitionEntry own{};
    own.Active = active;
    LocalPartitionInfo slot{0, 0xFE, 0, 12, 40};
    EncodePartitionEntry(&own, &slot);
    ASSERT_TRUE(IsOwnPartitionEntry(&own));
    for (int i = 1; i < 16; ++i) {
      if (i == 4) continue;
      PartitionEntry changed = own;
      reinterpret_cast<uint8_t*>(&changed)[i] ^= 0x01;
      EXPECT_FALSE(IsOwnPartitionEntry(&changed)) << "byte " << i;
    }
  }
}

}  // namespace
