// The checker the fuzzers and the hostile-table tests rely on, shown to
// find each fault it is there for: hand-made write logs of one disk (block
// 0 replaced, volume blocks written), each with the finding it must give.
// A checker that found nothing would pass every run it is used on; here it
// must speak.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/program_run.h"
#include "support/app_journey.h"

namespace {

using ztest::Block;
using ztest::Entry;
using ztest::put_entry;
using ztest::signed_block;

// A 40-cylinder disk (945 blocks a cylinder) with a partition on cylinders
// 1 to 5: blocks 945 to 5669, 4725 blocks.
constexpr uint64_t kBlocks = 40 * 945;

// Entries written out field by field: type 0xFE, cylinders s to e, as in
// the table this system writes (start head 0, sector 1; end head 14,
// sector 63; cylinder bits 8-9 in the sector byte's top bits).
Entry Zidazur(uint8_t s, uint8_t e) {
  Entry x;
  x.type = 0xFE;
  x.start_cyl0 = 0x01;
  x.start_cyl1 = s;
  x.end_head = 14;
  x.end_cyl0 = 0x3F;
  x.end_cyl1 = e;
  x.starting_sector = ztest::own_extent(s, e).first_block;
  x.length = ztest::own_extent(s, e).blocks;
  return x;
}

const Block kOriginal = signed_block({{0, Zidazur(1, 5)}});

Block With(Block b, int slot, const Entry& e) {
  put_entry(b, slot, e);
  return b;
}

// The first block of a volume as this system writes it: the OEM name
// "MSDOS5.0" at byte 3, sectors per FAT at 22, hidden sectors (its own
// block number) at 28, total sectors at 32, the signature at 510.
ztest::BlockWrite BootSector(uint64_t lba, uint32_t total, uint16_t per_fat) {
  ztest::BlockWrite w{lba, {}};
  std::memcpy(w.data.data() + 3, "MSDOS5.0", 8);
  std::memcpy(w.data.data() + 22, &per_fat, 2);
  const uint32_t hidden = static_cast<uint32_t>(lba);
  std::memcpy(w.data.data() + 28, &hidden, 4);
  std::memcpy(w.data.data() + 32, &total, 4);
  w.data[510] = 0x55;
  w.data[511] = 0xAA;
  return w;
}

ztest::BlockWrite Write(uint64_t lba, const Block& b) {
  ztest::BlockWrite w{lba, {}};
  std::copy(b.begin(), b.end(), w.data.begin());
  return w;
}
ztest::BlockWrite Filler(uint64_t lba) { return Write(lba, Block{}); }

struct Case {
  const char* name;
  std::vector<ztest::BlockWrite> writes;
  Block final_block0;
  const char* finding;  // "" for a log that must pass
  bool writable = true;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

Block Mutated(Block b, size_t at, uint8_t value) {
  b[at] = value;
  return b;
}

// The volume on cylinders 1 to 5: 4725 blocks, 4 blocks a FAT, so its
// system area is the boot sector, 2 x 4 FAT blocks and 32 root directory
// blocks: blocks 945 to 985.
std::vector<Case> Cases() {
  const Block added = With(kOriginal, 1, Zidazur(10, 20));
  return {
      {"TableWithANewPartitionPasses", {Write(0, added)}, added, ""},
      {"FormatOfTheDescribedVolumePasses",
       {BootSector(945, 4725, 4), Filler(946), Filler(985)},
       kOriginal,
       ""},
      {"NoSignature",
       {Write(0, Mutated(added, 511, 0x00))},
       Mutated(added, 511, 0x00),
       "without the signature"},
      {"ChangedLoaderByte",
       {Write(0, Mutated(added, 100, added[100] ^ 1))},
       Mutated(added, 100, added[100] ^ 1),
       "loader area changed"},
      {"NewEntryOverlapsAnOldOne",
       {Write(0, With(kOriginal, 1, Zidazur(3, 8)))},
       With(kOriginal, 1, Zidazur(3, 8)),
       "new entry 1 overlaps entry 0"},
      {"NewEntryPastTheDisk",
       {Write(0, With(kOriginal, 1, Zidazur(35, 45)))},
       With(kOriginal, 1, Zidazur(35, 45)),
       "outside the disk"},
      {"WritePastTheDisk", {BootSector(945, 4725, 4), Filler(kBlocks)}, kOriginal, "past the disk"},
      {"WriteWithoutAVolume",
       {Filler(946)},
       kOriginal,
       "outside block 0 and the volume being formatted"},
      {"WriteInTheDataArea",
       {BootSector(945, 4725, 4), Filler(986)},
       kOriginal,
       "outside block 0 and the volume being formatted"},
      {"VolumeOffACylinder", {BootSector(946, 4725, 4)}, kOriginal, "is not on whole cylinders"},
      {"VolumeOfPartCylinders", {BootSector(945, 4700, 4)}, kOriginal, "is not on whole cylinders"},
      // A read-only image takes only writes of the bytes it holds: no change.
      {"ReadOnlyImageWritten",
       {Write(0, With(kOriginal, 1, Zidazur(6, 8)))},
       kOriginal,
       "a read-only image was written at block 0",
       false},
      {"ReadOnlyVolumeWritten",
       {BootSector(945, 4725, 4)},
       kOriginal,
       "a read-only image was written at block 945",
       false},
      {"ReadOnlyImageTakesItsOwnBytes", {Write(0, kOriginal)}, kOriginal, "", false},
  };
}

class WriteChecks : public ::testing::TestWithParam<Case> {};

TEST_P(WriteChecks, GiveTheFindingTheLogCalledFor) {
  const Case& c = GetParam();
  zfuzz::DiskSpec disk;
  disk.slot = 1;
  disk.target = 0;
  disk.blocks = kBlocks;
  std::copy(kOriginal.begin(), kOriginal.end(), disk.block0.begin());
  disk.writable = c.writable;
  std::array<uint8_t, 512> final0;
  std::copy(c.final_block0.begin(), c.final_block0.end(), final0.begin());
  const std::string found = zfuzz::CheckDiskWrites(disk, c.writes, final0);
  if (c.finding[0] == '\0') {
    EXPECT_EQ(found, "");
  } else {
    EXPECT_NE(found.find(c.finding), std::string::npos) << "found: \"" << found << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(Logs, WriteChecks, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
