// sfdisk's dumps and -J documents read as layouts: which partitions are the
// slots the creation dialog makes, and the line and reason of each one that
// is not; and the dump written the other way.
#include "cli/sfdisk_layout.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/apply_layout.h"
#include "cli/layout_file.h"

namespace {

// The expected messages below all open with "d:" and a line number, so the name passed here is
// what the reader puts before each fault. The text is the only hint at the format: parse_layout
// has to tell a dump from a -J document by itself.
std::optional<cli::LayoutFile> parse(const std::string& text, std::string& error) {
  return cli::parse_layout(text, "d", error);
}

// Writes the disk out under the given image name, which also becomes the device line and the stem
// of the partition names.
std::string dump_of(const ListedDisk& disk, const std::string& image) {
  std::string text, error;
  // A fatal ASSERT needs a function returning void, so a failed dump is only recorded here. The
  // caller still gets whatever text was written, and its own comparison then fails as well.
  EXPECT_TRUE(cli::sfdisk_dump_text(disk, image, text, error)) << error;
  return text;
}

// One expected partition. The slot counts from 0, so x3 is slot 2; start and end are cylinders,
// both inclusive; line counts from 1 in the parsed text.
struct Slot {
  int slot;
  uint8_t kind;
  uint32_t start, end;
  uint8_t active;
  int line;
};

// Blocks become cylinders by division by 945: the first is start / 945, the last is (start + size)
// / 945 - 1. For start=967680, size=1129275 that is 1024 and 2096955 / 945 - 1 = 2218. Block 63
// divides to cylinder 0, the one cylinder that does not start on a multiple of 945, which is why
// its lone partition has 882 blocks and not 945.
TEST(SfdiskLayout, PartitionsOnTheCylinderGridAreTheDialogsSlots) {
  const struct {
    const char* name;
    std::string text;
    // Rows stand in the order of the text, not of the slots. In the -J case the unnamed second
    // partition gets slot 0, the first one free, and its line is the one with its opening brace,
    // 15. An empty list means that all four slots stay empty.
    std::vector<Slot> slots;
  } cases[] = {
      {"sfdisk --dump of a disk made here",
       "label: dos\nlabel-id: 0x00000000\ndevice: a.img\nunit: sectors\nsector-size: 512\n\n"
       "a.img1 : start=          63, size=      967617, type=4\n"
       "a.img2 : start=      967680, size=     1129275, type=fe\n",
       {{0, LAYOUT_DOS, 0, 1023, 0, 7}, {1, LAYOUT_ZIDAZUR, 1024, 2218, 0, 8}}},
      // Types 1 and 6 are DOS too; one cylinder is the smallest partition.
      {"types 1 and 6, a lone cylinder",
       "label: dos\nx1 : start=63, size=882, type=1\n",
       {{0, LAYOUT_DOS, 0, 0, 0, 2}}},
      {"type 6", "label: dos\nx1 : start=945, size=1890, type=6\n", {{0, LAYOUT_DOS, 1, 2, 0, 2}}},
      // The partition number of the name is the slot; bootable is active.
      {"slots by name, bootable",
       "label: dos\n# a comment\nx3 : start=9450, size=945, type=fe, bootable\n"
       "/dev/sdb1 : start=63, size=882, type=6\n",
       {{2, LAYOUT_ZIDAZUR, 10, 10, kActiveEntry, 3}, {0, LAYOUT_DOS, 0, 0, 0, 4}}},
      // Lines without a name take the first free slot, as sfdisk numbers
      // them; a dump without a label is a DOS one, as sfdisk makes it.
      {"no names, no label",
       "start=63, size=882, type=1\nx3 : start=1890, size=945, type=fe\n"
       "start=945, size=945, type=fe\n",
       {{0, LAYOUT_DOS, 0, 0, 0, 1},
        {2, LAYOUT_ZIDAZUR, 2, 2, 0, 2},
        {1, LAYOUT_ZIDAZUR, 1, 1, 0, 3}}},
      // The last whole cylinder within 2^32 blocks.
      {"the top of the block fields",
       "label: dos\nx1 : start=4294965465, size=945, type=fe\n",
       {{0, LAYOUT_ZIDAZUR, 4544937, 4544937, 0, 2}}},
      {"an empty table", "label: dos\nunit: sectors\n", {}},
      {"sfdisk -J",
       "{\n   \"partitiontable\": {\n      \"label\": \"dos\",\n      \"id\": \"0x0\",\n"
       "      \"device\": \"a.img\",\n      \"unit\": \"sectors\",\n      \"sectorsize\": 512,\n"
       "      \"partitions\": [\n         {\n            \"node\": \"a.img2\",\n"
       "            \"start\": 967680,\n            \"size\": 1129275,\n"
       "            \"type\": \"fe\",\n            \"bootable\": true\n         },{\n"
       "            \"start\": 63,\n            \"size\": 967617,\n            \"type\": \"4\"\n"
       "         }\n      ]\n   }\n}\n",
       {{1, LAYOUT_ZIDAZUR, 1024, 2218, kActiveEntry, 9}, {0, LAYOUT_DOS, 0, 1023, 0, 15}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(cli::is_sfdisk_layout(c.text));
    std::string error;
    auto f = parse(c.text, error);
    // Stops the whole test, not just this case, because the lines below dereference f.
    ASSERT_TRUE(f) << error;
    EXPECT_EQ(f->layout.IsVEXA480, 1);
    // None of the texts gives a cylinder count, so the reader has to supply the same constant for
    // each of them.
    EXPECT_EQ(f->layout.Cylinders, cli::kSfdiskLayoutCylinders);
    int used = 0;
    for (const Slot& s : c.slots) {
      const LayoutEntry& e = f->layout.Slots[s.slot];
      EXPECT_EQ(e.Kind, s.kind) << s.slot;
      EXPECT_EQ(e.StartCyl, s.start) << s.slot;
      EXPECT_EQ(e.EndCyl, s.end) << s.slot;
      EXPECT_EQ(e.Active, s.active) << s.slot;
      EXPECT_EQ(e.Volume, LAYOUT_NO_VOLUME) << s.slot;
      EXPECT_EQ(f->line_of_slot[s.slot], s.line) << s.slot;
      ++used;
    }
    // Takes one off for each slot in use, so expected and found slots cancel out. With two rows
    // and a third slot filled by mistake, used ends at -1. A slot that was expected but empty has
    // already failed on its Kind above.
    for (int n = 0; n < 4; n++) used -= f->layout.Slots[n].Kind != LAYOUT_EMPTY;
    EXPECT_EQ(used, 0) << "no other slot is used";
  }
}

// Most cases break a single rule, to show which check answers. start=64, size=881 still ends at
// 945, so only its start is off the grid; start=945, size=0 passes both grid rules and needs the
// check for emptiness. start=4294966410, size=945 is on the grid too but ends at 4294967355, 59
// past 2^32, so a sum kept in 32 bits would wrap and miss it.
TEST(SfdiskLayout, AnyOtherPartitionIsRefusedWithItsLineAndWhy) {
  const std::string head = "label: dos\nunit: sectors\n\n";
  const std::pair<std::string, std::string> cases[] = {
      {"label: gpt\nlabel-id: A0C27497-B8FE-48CF-B543-A14CE003EA4F\nunit: sectors\n"
       "x1 : start=2048, size=20480, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n",
       "d:1: label: gpt: zurar writes a DOS partition table (label: dos) only"},
      {"label: dos\nsector-size: 4096\n", "d:2: sector-size: 4096: the disks have 512-byte blocks"},
      {"label: dos\nunit: cylinders\n",
       "d:2: 'unit: cylinders': sfdisk's script reader refuses it (Invalid argument)"},
      {head + "x1 : start=64, size=881, type=4\n",
       "d:4: start=64, size=881: off the cylinder grid: a partition starts at block 63 on "
       "cylinder 0, else at a multiple of 945 blocks"},
      {head + "x1 : start=2048, size=81920, type=6\n",
       "d:4: start=2048, size=81920: off the cylinder grid: a partition starts at block 63 on "
       "cylinder 0, else at a multiple of 945 blocks"},
      {head + "x1 : start=945, size=944, type=fe\n",
       "d:4: start=945, size=944: off the cylinder grid: a partition ends with a whole 945-block "
       "cylinder (start + size a multiple of 945)"},
      {head + "x1 : start=63, size=883, type=fe\n",
       "d:4: start=63, size=883: off the cylinder grid: a partition ends with a whole 945-block "
       "cylinder (start + size a multiple of 945)"},
      {head + "x1 : start=4294966410, size=945, type=fe\n",
       "d:4: start=4294966410, size=945: ends past the 2^32 blocks a table entry can hold"},
      {head + "x1 : start=945, size=0, type=fe\n", "d:4: start=945, size=0: an empty partition"},
      {head + "x1 : start=945, size=945, type=83\n",
       "d:4: type=83: zurar makes DOS (types 1, 4 and 6) and ZIDAZUR (type fe) partitions only"},
      {head + "x1 : start=945, size=945\n",
       "d:4: type=83: zurar makes DOS (types 1, 4 and 6) and ZIDAZUR (type fe) partitions only"},
      {head + "x1 : start=945, size=9450, type=5\n",
       "d:4: type=5: an extended partition: zurar makes primary partitions only"},
      {head + "x1 : start=945, size=945, type=fe\nx5 : start=2835, size=945, type=fe\n",
       "d:5: partition 5: a logical partition: zurar makes primary partitions 1 to 4 only"},
      {head + "x2 : start=945, size=945, type=fe\nx2 : start=2835, size=945, type=fe\n",
       "d:5: partition 2 is given twice (line 4)"},
      {head + "x1 : size=945, type=fe\n",
       "d:4: no start=: a layout gives each partition's first block and size"},
      {head + "start=945, size=945, type=fe\nstart=1890, size=945, type=fe\n"
              "start=2835, size=945, type=fe\nstart=3780, size=945, type=fe\n"
              "start=4725, size=945, type=fe\n",
       "d:8: a fifth partition: a DOS table holds four"},
      {head + "x1 : start=945, size=945, type=fe, colour=blue\n",
       "d:4: 'x1 : start=945, size=945, type=fe, colour=blue': sfdisk's script reader refuses it "
       "(Invalid argument)"},
      // The dialog's own checks, at the partition's line.
      {head + "x1 : start=945, size=968625, type=4\n",
       "d:4: slot 0: Partition not valid: a standard DOS partition can not handle more than 1023 "
       "cylinders; use a ZIDAZUR type partition (cylinders 1 to 1025)"},
      {head + "x1 : start=945, size=1890, type=fe\nx2 : start=1890, size=945, type=fe\n",
       "d:5: slot 1: Overlapping Partitions! (cylinders 2 to 2 meet slot 0)"},
      {head + "x1 : start=63, size=882, type=1\nx2 : start=1890, size=945, type=6\n",
       "d:5: slot 1: DOS Partition Already Exists (slot 0)"},
      // The -J document's faults at their lines.
      {"{\"partitiontable\": {\n\"label\": \"gpt\",\n\"partitions\": []}}",
       "d:2: \"label\": gpt: zurar writes a DOS partition table (\"dos\") only"},
      {"{\"partitiontable\": {\"label\": \"dos\", \"partitions\": [\n{\"start\": 945,\n"
       "\"size\": 945, \"type\": \"83\"}]}}",
       "d:2: type=83: zurar makes DOS (types 1, 4 and 6) and ZIDAZUR (type fe) partitions only"},
      {"{\"partitiontable\": {\"partitions\": [\n{\"start\": -1, \"size\": 945}]}}",
       "d:2: \"start\": not a block number"},
      {"{\"partitiontable\": {\"partitions\": [\n{\"start\": 945, \"size\": 945, \"type\": "
       "\"zz\"}]}}",
       "d:2: \"type\": not a DOS partition type"},
  };
  for (const auto& [text, message] : cases) {
    std::string error;
    EXPECT_FALSE(parse(text, error)) << text;
    // The whole message is compared, so a change of wording, line number or order of checks shows
    // up here.
    EXPECT_EQ(error, message);
  }
}

TEST(SfdiskLayout, OnlySfdisksFormIsTakenForIt) {
  // Recognition asks for less than a full layout: one text has no type, another no size, and the
  // partitiontable object is empty. Comments, blank lines and leading blanks may come first.
  for (const char* text : {"label: dos\n", "# c\n\nx1 : start=63, size=882\n", "start=63\n",
                           "  {\n \"partitiontable\": {}}"})
    EXPECT_TRUE(cli::is_sfdisk_layout(text)) << text;
  // The slot= lines hold start= as well, so finding that word somewhere in a line is not enough to
  // call it sfdisk's. A JSON document without partitiontable and an empty text are turned down
  // too.
  for (const char* text :
       {"family=480 cylinders=2219\nslot=0 type=DOS start=0 end=9\n",
        "# zurar layout of a.img: 2 cylinders\nfamily=480 cylinders=2\n",
        "slot=0 type=DOS start=0 end=9\n", "{\"program\": \"zurar\", \"adapters\": []}", ""})
    EXPECT_FALSE(cli::is_sfdisk_layout(text)) << text;
}

TEST(SfdiskLayout, TheDumpKeepsEachEntryInItsSlot) {
  ListedDisk disk{};
  disk.Table.Signed = 1;
  disk.Table.Count = 2;
  // The leading 1 is the slot, counted from 0, and comes out as partition 2. Blocks 945 + 9450 =
  // 10395 are 11 cylinders' worth, so the entry covers cylinders 1 to 10.
  disk.Table.Entries[0] = {1, 0x80, 0xFE, "ZIDAZUR", 1, 10, 4, 945, 9450, 1, 1, 0, {}};
  // Slot 3 follows slot 1 directly in the array: the partition number must come from the entry's
  // slot, not from its index, or this one would be written as 2 and not 4.
  disk.Table.Entries[1] = {3, 0, 0x83, "Non-DOS", 20, 30, 5, 20000, 10000, 0, 0, 0, {}};
  // The image name ends in a digit, so a p parts it from the partition number; without it lab01
  // and 2 would run together as lab012.
  EXPECT_EQ(dump_of(disk, "lab01"),
            "label: dos\ndevice: lab01\nunit: sectors\nsector-size: 512\n\n"
            "lab01p2 : start=         945, size=        9450, type=fe, bootable\n"
            "lab01p4 : start=       20000, size=       10000, type=83\n");
  // Read back, the own entry is the same slot; another program's is not one
  // the dialogs make.
  std::string error;
  // Block 20000 is no multiple of 945 either, yet the type is the fault reported, so the type is
  // checked before the grid.
  EXPECT_FALSE(parse(dump_of(disk, "a.img"), error));
  EXPECT_EQ(error,
            "d:7: type=83: zurar makes DOS (types 1, 4 and 6) and ZIDAZUR (type fe) partitions "
            "only");
  // Count alone bounds what is dumped; the second entry stays in the array and must not appear.
  disk.Table.Count = 1;
  auto f = parse(dump_of(disk, "a.img"), error);
  ASSERT_TRUE(f) << error;
  // The entry is the only one in the dump but comes back in slot 1, not in the first free slot,
  // because its name carries the number 2.
  EXPECT_EQ(f->layout.Slots[1].Kind, LAYOUT_ZIDAZUR);
  EXPECT_EQ(f->layout.Slots[1].StartCyl, 1u);
  EXPECT_EQ(f->layout.Slots[1].EndCyl, 10u);
  EXPECT_EQ(f->layout.Slots[1].Active, kActiveEntry);
}

}  // namespace
