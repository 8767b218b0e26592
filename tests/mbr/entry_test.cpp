// Partition entries written and read by this system: encoding, decoding,
// re-encoding byte for byte, labels, list lines and sizes, and a round trip
// over every cylinder range of a small disk.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "app/partition_table.h"
#include "support/own_extent.h"

namespace {

using Bytes = std::array<uint8_t, 16>;

// Copying the entry into an array lets one comparison cover all 16 bytes and lets googletest print
// both sides when they differ.
Bytes bytes_of(const PartitionEntry& e) {
  Bytes b;
  std::memcpy(b.data(), &e, 16);
  return b;
}

// The size comes from the cylinder range here, not from an entry's block count. Returning a
// std::string copies the text out before the local buffer goes out of scope.
std::string line_of(uint8_t type, uint32_t s, uint32_t e) {
  char line[kPartitionLineSize];
  MakePartitionLine(line, sizeof line, PartitionTypeLabel(type), s, e, PartitionMegabytes(s, e));
  return line;
}

// A record with loader bytes and the signature, every entry filled with
// bytes that no slot decodes to.
struct BootSector make_record() {
  struct BootSector r;
  // The filler leaves type byte 0xA5 in all four entries, so even an empty slot differs from its
  // entry and the encoder has to clear it. Over a zeroed table a skipped clear would go unnoticed.
  std::memset(&r, 0xA5, sizeof r);
  r.CheckSum = kBootSignature;
  return r;
}

struct EncodeCase {
  const char* name;
  int slot;             // table slot the partition goes in
  uint8_t type;         // type given in the slot
  uint32_t start, end;  // cylinders
  uint8_t active;       // boot indicator already in the entry
  // In byte order: boot indicator, start head, start sector with the two high cylinder bits on
  // top, low cylinder byte, type, the same three placement bytes for the end, then first block and
  // block count, both 32-bit little-endian.
  Bytes entry;          // the entry as written
  // Type 0x01 turns into 0x04 from 16348 blocks on: cylinders 5 to 21 are 17 x 945 = 16065 blocks
  // and stay, 5 to 22 are 17010 and change.
  uint8_t type_after;   // the slot's type after the rewrite
  // Each cylinder number is padded to four columns and followed by two spaces. The Ext-DOS literal
  // is split after \xB3 because E is a hex digit and would otherwise be read as part of the
  // escape.
  const char* line;     // the partition list line
  uint32_t megs;
};

// A cylinder is 945 blocks, 15 heads of 63 sectors. A partition from cylinder 0 starts at head 1,
// block 63, and is one track shorter: 0 to 16 gives 17 x 945 - 63 = 16002 = 0x3E82, stored as
// 0x82, 0x3E. One from cylinder 5 starts at head 0, block 5 x 945 = 4725 = 0x1275, and has its
// full 17 x 945 blocks.
const EncodeCase kEncodeCases[] = {
    {"dos_cyl0_to_16_stays_fat12",
     0,
     0x01,
     0,
     16,
     0,
     {0x00, 1, 0x01, 0x00, 0x01, 14, 0x3F, 0x10, 0x3F, 0, 0, 0, 0x82, 0x3E, 0, 0},
     0x01,
     "\xB3  DOS  \xB3   0     16    7   ",
     7},
    {"dos_cyl0_to_17_becomes_fat16",
     1,
     0x01,
     0,
     17,
     0,
     {0x00, 1, 0x01, 0x00, 0x04, 14, 0x3F, 0x11, 0x3F, 0, 0, 0, 0x33, 0x42, 0, 0},
     0x04,
     "\xB3  DOS  \xB3   0     17    8   ",
     8},
    {"dos_cyl5_to_21_stays_fat12",
     2,
     0x01,
     5,
     21,
     0,
     {0x00, 0, 0x01, 0x05, 0x01, 14, 0x3F, 0x15, 0x75, 0x12, 0, 0, 0xC1, 0x3E, 0, 0},
     0x01,
     "\xB3  DOS  \xB3   5     21    7   ",
     7},
    {"dos_cyl5_to_22_becomes_fat16",
     3,
     0x01,
     5,
     22,
     0,
     {0x00, 0, 0x01, 0x05, 0x04, 14, 0x3F, 0x16, 0x75, 0x12, 0, 0, 0x72, 0x42, 0, 0},
     0x04,
     "\xB3  DOS  \xB3   5     22    8   ",
     8},
    {"active_fat16_whole_chs_range_keeps_active",
     0,
     0x04,
     0,
     1023,
     0x80,
     {0x80, 1, 0x01, 0x00, 0x04, 14, 0xFF, 0xFF, 0x3F, 0, 0, 0, 0xC1, 0xC3, 0x0E, 0},
     0x04,
     "\xB3  DOS  \xB3   0     1023  472 ",
     472},
    {"own_type_from_cyl0",
     1,
     0xFE,
     0,
     16,
     0,
     {0x00, 1, 0x01, 0x00, 0xFE, 14, 0x3F, 0x10, 0x3F, 0, 0, 0, 0x82, 0x3E, 0, 0},
     0xFE,
     "\xB3ZIDAZUR\xB3   0     16    7   ",
     7},
    {"own_type_beyond_1023_cylinder_bytes_modulo_1024",
     2,
     0xFE,
     1024,
     4437,
     0,
     {0x00, 0, 0x01, 0x00, 0xFE, 14, 0x7F, 0x55, 0x00, 0xC4, 0x0E, 0, 0x76, 0x3A, 0x31, 0},
     0xFE,
     "\xB3ZIDAZUR\xB3   1024  4437  1575",
     1575},
    {"own_type_cyl10_to_19",
     3,
     0xFE,
     10,
     19,
     0,
     {0x00, 0, 0x01, 0x0A, 0xFE, 14, 0x3F, 0x13, 0xEA, 0x24, 0, 0, 0xEA, 0x24, 0, 0},
     0xFE,
     "\xB3ZIDAZUR\xB3   10    19    4   ",
     4},
    {"extended_cyl10_to_19",
     0,
     0x05,
     10,
     19,
     0,
     {0x00, 0, 0x01, 0x0A, 0x05, 14, 0x3F, 0x13, 0xEA, 0x24, 0, 0, 0xEA, 0x24, 0, 0},
     0x05,
     "\xB3"
     "Ext-DOS\xB3   10    19    4   ",
     4},
    {"one_cylinder_at_1000_is_0_megs_active_kept",
     1,
     0x06,
     1000,
     1000,
     0x80,
     {0x80, 0, 0xC1, 0xE8, 0x06, 14, 0xFF, 0xE8, 0x68, 0x6B, 0x0E, 0, 0xB1, 0x03, 0, 0},
     0x06,
     "\xB3  DOS  \xB3   1000  1000  0   ",
     0},
    {"three_cylinders_are_1_meg_foreign_type",
     2,
     0x83,
     2,
     4,
     0,
     {0x00, 0, 0x01, 0x02, 0x83, 14, 0x3F, 0x04, 0x62, 0x07, 0, 0, 0x13, 0x0B, 0, 0},
     0x83,
     "\xB3Non-DOS\xB3   2     4     1   ",
     1},
    {"start_1023_end_1024",
     3,
     0xFE,
     1023,
     1024,
     0,
     {0x00, 0, 0xC1, 0xFF, 0xFE, 14, 0x3F, 0x00, 0x4F, 0xC0, 0x0E, 0, 0x62, 0x07, 0, 0},
     0xFE,
     "\xB3ZIDAZUR\xB3   1023  1024  0   ",
     0},
    {"start_1024_cylinder_bytes_wrap_to_0",
     0,
     0xFE,
     1024,
     1024,
     0,
     {0x00, 0, 0x01, 0x00, 0xFE, 14, 0x3F, 0x00, 0x00, 0xC4, 0x0E, 0, 0xB1, 0x03, 0, 0},
     0xFE,
     "\xB3ZIDAZUR\xB3   1024  1024  0   ",
     0},
    {"last_cylinder_a_field_can_hold",
     1,
     0xFE,
     9999,
     9999,
     0x80,
     {0x80, 0, 0xC1, 0x0F, 0xFE, 14, 0xFF, 0x0F, 0x5F, 0x2E, 0x90, 0, 0xB1, 0x03, 0, 0},
     0xFE,
     "\xB3ZIDAZUR\xB3   9999  9999  0   ",
     0},
    {"five_digit_cylinders_widen_the_line",
     2,
     0xFE,
     10000,
     12000,
     0,
     {0x00, 0, 0xC1, 0x10, 0xFE, 14, 0xBF, 0xE0, 0x10, 0x32, 0x90, 0, 0x81, 0xDA, 0x1C, 0},
     0xFE,
     "\xB3ZIDAZUR\xB3   10000  12000  923",
     923},
};

// googletest finds this through argument-dependent lookup, so it has to stay in the namespace of
// EncodeCase. Failures then show the case name instead of a dump of the struct.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class EncodeTable : public testing::TestWithParam<EncodeCase> {};

// Takes one case through the whole cycle: encode the table, compare the raw bytes, decode, encode
// again, then check the ownership, change, occupancy and size functions against that same entry.
TEST_P(EncodeTable, WritesDecodesAndListsTheSlot) {
  const EncodeCase& c = GetParam();
  struct BootSector record = make_record();
  // The copy is taken before Active is set below, so it differs from the record there; only its
  // loader area is compared later.
  const struct BootSector before = record;
  record.Partition[c.slot].Active = c.active;
  LocalPartitionInfo slots[4]{};
  // The third member is 0x55 here and 0 in the re-encoded slot further down, yet both must yield
  // the same 16 bytes: it has no influence on the entry.
  slots[c.slot] = {1, c.type, 0x55, c.start, c.end};

  // The slots are passed as mutable because the encoder writes a changed type back into them.
  EncodePartitionTable(&record, slots);

  // The entry, and the slot's type after the 0x01 to 0x04 rule.
  EXPECT_EQ(bytes_of(record.Partition[c.slot]), c.entry);
  EXPECT_EQ(slots[c.slot].OSType, c.type_after);
  EXPECT_EQ(slots[c.slot].StartCyl, c.start);
  EXPECT_EQ(slots[c.slot].EndCyl, c.end);
  EXPECT_EQ(slots[c.slot].Created, 1) << "the encoder leaves Created alone";
  // Emptied slots are all zero; the loader area and signature are untouched.
  for (int n = 0; n < 4; ++n) {
    if (n != c.slot) {
      EXPECT_EQ(bytes_of(record.Partition[n]), Bytes{}) << "slot " << n;
    }
  }
  EXPECT_EQ(std::memcmp(record.Reserved0, before.Reserved0, sizeof record.Reserved0), 0);
  EXPECT_EQ(record.CheckSum, kBootSignature);

  // Decoding gives the slot back; re-encoding reproduces every byte.
  uint32_t s = 7, e = 7;
  // Both outputs start at 7, which no case uses as a start or end, so a value the decoder failed
  // to write would show up.
  EXPECT_EQ(DecodePartitionEntry(&record.Partition[c.slot], &s, &e), c.type_after);
  EXPECT_EQ(s, c.start);
  EXPECT_EQ(e, c.end);
  LocalPartitionInfo decoded{0, c.type_after, 0, s, e};
  // The copy carries the boot indicator along. The slot has no such value, and the encoder keeps
  // whatever the entry already holds.
  PartitionEntry again = record.Partition[c.slot];
  EncodePartitionEntry(&again, &decoded);
  EXPECT_EQ(bytes_of(again), c.entry);
  EXPECT_TRUE(IsOwnPartitionEntry(&record.Partition[c.slot]));
  // This depends on the type written back above: had the slot kept 0x01 over an entry of type
  // 0x04, it would count as changed.
  EXPECT_FALSE(PartitionSlotChanged(&record.Partition[c.slot], &slots[c.slot]));

  // An entry this system wrote occupies exactly its own cylinders and is
  // listed with their size.
  uint32_t os = 7, oe = 7;
  // Occupancy is worked out from the block fields: cylinders 0 to 16 hold blocks 63 to 16064, and
  // dividing both by 945 gives 0 and 16 again.
  EXPECT_EQ(PartitionEntryCylinders(&record.Partition[c.slot], &os, &oe), c.type_after);
  EXPECT_EQ(os, c.start);
  EXPECT_EQ(oe, c.end);
  // This size comes from the entry's length, the one below from whole cylinders. The track missing
  // in cylinder 0 does not show after truncation: 967617 and 967680 blocks both give 472.
  EXPECT_EQ(PartitionEntryMegabytes(&record.Partition[c.slot]), c.megs);

  EXPECT_EQ(PartitionMegabytes(c.start, c.end), c.megs);
  EXPECT_EQ(line_of(c.type_after, c.start, c.end), c.line);
}

// googletest accepts only unique names made of letters, digits and underscores here, which limits
// what a new case may be called.
INSTANTIATE_TEST_SUITE_P(Mbr, EncodeTable, testing::ValuesIn(kEncodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Mbr, EmptiedSlotClearsAllSixteenBytesActiveIncluded) {
  struct BootSector record = make_record();
  record.Partition[2].Active = 0x80;
  LocalPartitionInfo slots[4]{};
  slots[2].StartCyl = 5;  // meaningless in an empty slot
  slots[2].EndCyl = 9;
  EncodePartitionTable(&record, slots);
  EXPECT_EQ(bytes_of(record.Partition[2]), Bytes{});
  // Values that are neither zero nor the slot's 5 and 9, so any write to the outputs would be
  // seen.
  uint32_t s = 123, e = 456;
  EXPECT_EQ(DecodePartitionEntry(&record.Partition[2], &s, &e), 0);
  EXPECT_EQ(s, 123u) << "nothing else is read from an empty entry";
  EXPECT_EQ(e, 456u);
  EXPECT_EQ(PartitionEntryCylinders(&record.Partition[2], &s, &e), 0);
  EXPECT_EQ(s, 123u);
  EXPECT_EQ(PartitionEntryMegabytes(&record.Partition[2]), 0u);
  // An entry of 16 zero bytes counts as this system's own, since that is how it writes an empty
  // slot.
  EXPECT_TRUE(IsOwnPartitionEntry(&record.Partition[2]));
}

TEST(Mbr, TypesAndLabels) {
  struct Case {
    uint8_t type;
    const char* label;
    bool dos, formattable, fat12, block_fields;
  };
  // Among these types 0xFE alone is formattable without being a DOS type, and it alone takes its
  // cylinders from the block fields.
  const Case cases[] = {
      {0x00, "       ", false, false, false, false}, {0x01, "  DOS  ", true, true, true, false},
      {0x02, "Non-DOS", false, false, false, false}, {0x04, "  DOS  ", true, true, false, false},
      {0x05, "Ext-DOS", false, false, false, false}, {0x06, "  DOS  ", true, true, false, false},
      {0x07, "Non-DOS", false, false, false, false}, {0x0E, "Non-DOS", false, false, false, false},
      {0x83, "Non-DOS", false, false, false, false}, {0xFE, "ZIDAZUR", false, true, false, true},
      {0xFF, "Non-DOS", false, false, false, false},
  };
  for (const Case& c : cases) {
    // The int conversion matters: a uint8_t would be streamed as a character, not as a hex number.
    SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << int{c.type});
    EXPECT_STREQ(PartitionTypeLabel(c.type), c.label);
    // List lines put a bar right after the label, so a label of another length would shift the
    // columns.
    EXPECT_EQ(std::strlen(PartitionTypeLabel(c.type)), 7u);
    EXPECT_EQ(IsDOSPartitionType(c.type) != 0, c.dos);
    EXPECT_EQ(IsFormattableType(c.type) != 0, c.formattable);
    EXPECT_EQ(IsFAT12Type(c.type) != 0, c.fat12);
    EXPECT_EQ(UsesBlockFields(c.type) != 0, c.block_fields);
  }
}

TEST(Mbr, SizesInMegabytes) {
  struct Case {
    uint32_t start, end, megs;
  };
  // The size is (end - start + 1) x 945 / 2048, rounded down, so 0 to 2 gives 2835 / 2048 = 1. The
  // count needs more than 32 bits: the last row is 2^32 cylinders. It also shows that the track
  // missing in cylinder 0 is not subtracted, as that would give one less.
  const Case cases[] = {
      {0, 0, 0},
      {7, 7, 0},
      {0, 2, 1},
      {0, 1023, 472},
      {1024, 4437, 1575},
      {10, 5, 0},
      {5, 4, 0},              // an end before the start
      {0, 4544908, 2097138},  // the largest disk of 2^32 blocks, without wrapping
      {0, 0xFFFFFFFF, 1981808640},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PartitionMegabytes(c.start, c.end), c.megs) << c.start << ".." << c.end;
  }
}

TEST(Mbr, PartitionLineIsCutToTheBuffer) {
  // Ten bytes hold the bar, the seven label characters, the second bar and the terminator; the
  // numbers no longer fit. The x filler makes a missing terminator visible.
  char line[10];
  std::memset(line, 'x', sizeof line);
  EXPECT_EQ(MakePartitionLine(line, sizeof line, "  DOS  ", 0, 16, 7), line);
  EXPECT_STREQ(line, "\xB3  DOS  \xB3");
}

// Every range of a small disk, for every kind of type: the entry decodes to
// the range it was made from, re-encodes to the same bytes, follows this
// system's encoding and occupies exactly its cylinders.
TEST(Mbr, RoundTripOverEveryRangeOfASmallDisk) {
  // 120 cylinders give 120 x 121 / 2 = 7260 ranges per type, enough to cross the 0x01 to 0x04
  // limit from many starts.
  constexpr uint32_t kCylinders = 120;
  const uint8_t types[] = {0x01, 0x04, 0x05, 0x06, 0x83, 0xFE};
  int failures = 0;
  for (uint8_t type : types) {
    for (uint32_t s = 0; s < kCylinders; ++s) {
      for (uint32_t e = s; e < kCylinders; ++e) {
        PartitionEntry entry{};
        LocalPartitionInfo slot{0, type, 0, s, e};
        EncodePartitionEntry(&entry, &slot);
        // The expected blocks come from the test support code, not from the functions under test.
        const uint32_t length = ztest::own_extent(s, e).blocks;
        // Uses the loop's own type, because the encoder may already have changed the one in the
        // slot.
        const uint8_t expect_type = (type == 0x01 && length >= 16348) ? 0x04 : type;
        uint32_t ds = 0, de = 0;
        const uint8_t dt = DecodePartitionEntry(&entry, &ds, &de);
        LocalPartitionInfo back{0, dt, 0, ds, de};
        PartitionEntry again = entry;
        EncodePartitionEntry(&again, &back);
        uint32_t os = 0, oe = 0;
        const uint8_t ot = PartitionEntryCylinders(&entry, &os, &oe);
        const bool ok = dt == expect_type && slot.OSType == expect_type && ds == s && de == e &&
                        entry.StartingSector == ztest::own_extent(s, e).first_block &&
                        entry.PartitionLength == length && std::memcmp(&again, &entry, 16) == 0 &&
                        IsOwnPartitionEntry(&entry) && ot == dt && os == s && oe == e;
        // The counter goes up only for a failed range. The first ten are reported in detail, and
        // the total is checked after the loops.
        if (!ok && ++failures <= 10) {
          ADD_FAILURE() << "type 0x" << std::hex << int{type} << std::dec << " cylinders " << s
                        << ".." << e << " decoded as 0x" << std::hex << int{dt} << std::dec << " "
                        << ds << ".." << de;
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// Cylinders far beyond the CHS range: the own type keeps them through its
// block fields; any other type keeps only their value modulo 1024 and is
// then no longer this system's encoding, while its blocks stay protected.
TEST(Mbr, SpotChecksUpToCylinder9999) {
  // The marks sit on both sides of the places where the bytes roll over: 256 for the low cylinder
  // byte, 1024 and its multiples for the ten-bit cylinder number.
  const uint32_t marks[] = {0,    1,    2,    16,   17,   18,   255,  256,  1022, 1023, 1024,
                            1025, 2047, 2048, 3071, 3072, 4437, 5000, 8191, 8192, 9998, 9999};
  for (uint32_t s : marks) {
    for (uint32_t e : marks) {
      if (e < s) continue;
      SCOPED_TRACE(testing::Message() << "cylinders " << s << ".." << e);
      for (uint8_t type : {uint8_t{0xFE}, uint8_t{0x06}}) {
        PartitionEntry entry{};
        LocalPartitionInfo slot{0, type, 0, s, e};
        EncodePartitionEntry(&entry, &slot);
        EXPECT_EQ(entry.StartCyl1, s & 0xFF);
        // Only bits 8 and 9 of the cylinder fit above the sector number. For 4437 = 0x1155 the low
        // byte is 0x55 and 0x11 & 3 = 1, so an end sector of 63 gives 0x7F.
        EXPECT_EQ(entry.StartCyl0, ((s >> 8) & 3) << 6 | 1);
        EXPECT_EQ(entry.EndCyl1, e & 0xFF);
        EXPECT_EQ(entry.EndCyl0, ((e >> 8) & 3) << 6 | 63);
        uint32_t ds = 0, de = 0;
        DecodePartitionEntry(&entry, &ds, &de);
        if (type == 0xFE) {
          EXPECT_EQ(ds, s);
          EXPECT_EQ(de, e);
          EXPECT_TRUE(IsOwnPartitionEntry(&entry));
        } else {
          EXPECT_EQ(ds, s % 1024);
          EXPECT_EQ(de, e % 1024);
          // Testing the end is enough: s never exceeds e, so an end below 1024 means neither value
          // was reduced.
          EXPECT_EQ(IsOwnPartitionEntry(&entry) != 0, e < 1024);
        }
        // Whatever the decoding, the entry occupies the cylinders of its
        // blocks, which are those it was made from.
        uint32_t os = 0, oe = 0;
        EXPECT_EQ(PartitionEntryCylinders(&entry, &os, &oe), type);
        EXPECT_EQ(os, s);
        EXPECT_EQ(oe, e);
      }
    }
  }
}

// CylindersFree also counts the global OpenDiskFence as occupied, so these results need that fence
// to be empty.
TEST(Mbr, RangeIsFreeUnlessItMeetsAUsedSlot) {
  LocalPartitionInfo slots[4]{};
  slots[2] = {0, 0xFE, 0, 100, 199};
  slots[3] = {0, 0x00, 0, 0, 50};  // an empty slot's cylinders mean nothing
  struct Case {
    uint32_t s, e;
    bool free;
  };
  // Both ends of a range are inclusive: 99 and 200 are free, 100 and 199 are not. The range 50 to
  // 250 has neither end inside the slot but still encloses it, and 0 to 99 is free although it
  // runs over the empty slot's cylinders.
  const Case cases[] = {{0, 99, true},     {0, 100, false},        {199, 300, false},
                        {200, 300, true},  {120, 130, false},      {50, 250, false},
                        {100, 199, false}, {0, 0xFFFFFFFF, false}, {99, 99, true},
                        {200, 200, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(CylindersFree(slots, c.s, c.e) != 0, c.free) << c.s << ".." << c.e;
  }
}

}  // namespace
