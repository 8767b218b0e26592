// Disks whose block 0 must not be replaced or whose GPT holds partitions
// block 0 does not name: the list opens read-only with a notice naming what
// the disk holds and writes nothing; on a hybrid MBR no offered range lies
// over a GPT partition, a typed one is refused, and formatting over one is
// refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/partition_table.h"
#include "support/app_journey.h"
#include "support/create_journeys.h"
#include "support/disk_signatures.h"

namespace {

using ztest::Block;
using ztest::Blocks;

constexpr uint64_t kBlocks = 131072;

const char kReadOnlyLine[] =
    "         \x18\x19 UpDown     <F1>  Help       <ESC>  Exit                             ";

struct Held {
  const char* name;
  std::function<Blocks()> blocks;  // block 0 (zeros when absent) and the rest
  const char* finding;             // the notice's second line, trimmed
  size_t lines = 0;                // the read-only list's lines
  int64_t unreadable = -1;         // a block whose reads fail
};

void PrintTo(const Held& c, std::ostream* os) { *os << c.name; }

Blocks With(std::initializer_list<std::pair<const uint64_t, Block>> b) { return Blocks(b); }

const std::vector<ztest::GptPart> kThree = {
    {2048, 18431, "one"}, {18432, 34815, "two"}, {34816, 51199, "three"}};

const Held kHeld[] = {
    {"luks2",
     [] {
       return With({{0, ztest::luks2_block0()}});
     },
     "crypto_LUKS (crypto)"},
    {"lvm2_label_in_block_1",
     [] {
       return With({{1, ztest::lvm2_label_block1()}});
     },
     "LVM2_member (raid)"},
    // Found only in the disk's last mebibyte.
    {"md_raid_superblock_at_the_end",
     [] {
       return With({{ztest::md090_lba(kBlocks), ztest::md090_superblock()}});
     },
     "linux_raid_member (raid)"},
    {"gpt_without_protective_mbr",
     [] { return ztest::gpt_blocks(kBlocks, ztest::GptLayout{kThree}); }, "GPT partition table"},
    // Its first blocks overwritten: the backup at the end still tells.
    {"backup_gpt_only",
     [] {
       Blocks b = ztest::gpt_blocks(kBlocks, ztest::GptLayout{kThree});
       for (uint64_t lba = 1; lba < 34; ++lba) b.erase(lba);
       return b;
     },
     "GPT partition table"},
    // A signed block 0 is listed, but a GPT whose partitions cannot be
    // known leaves nothing that may safely change.
    {"damaged_gpt_behind_a_signed_block_0",
     [] {
       Blocks b = ztest::gpt_blocks(kBlocks, ztest::GptLayout{kThree});
       b[2][40] ^= 1;
       b[0] = ztest::hybrid_block0(2047, {kThree[0]});
       return b;
     },
     "damaged GPT", 2},
    // A signed block 0 that is a volume's boot sector, its messages where an
    // MBR has its entries: the entries are shown, nothing may change.
    {"fat16_made_on_the_whole_disk",
     [] {
       return With({{0, ztest::fat16_whole_disk_block0(kBlocks)}});
     },
     "vfat (filesystem)", 3},
    // A whole-disk file system under a block 0 that happens to end in
    // 0x55AA and names no partition.
    {"lvm2_label_behind_a_signed_empty_table",
     [] {
       Block b0{};
       b0[510] = 0x55;
       b0[511] = 0xAA;
       return With({{0, b0}, {1, ztest::lvm2_label_block1()}});
     },
     "LVM2_member (raid)"},
    // A disk that cannot be looked at whole is not taken for a blank one.
    {"unreadable_block_in_the_first_mebibyte", [] { return Blocks{}; }, "content not checked", 0,
     100},
};

// A disk of kBlocks blocks (a whole number of mebibytes, so that its end is
// not cut to whole cylinders) holding `blocks`.
class DiskJourney : public ztest::Journey {
 protected:
  void held_disk(const Blocks& blocks) {
    const std::string path = m.make_image("held.img", kBlocks * 512);
    ASSERT_TRUE(ztest::write_blocks(path, blocks));
    m.add_adapter(1, machine::Family::v480);
    m.add_disk_file(1, 0, path);
  }
};

class HeldDisk : public DiskJourney, public ::testing::WithParamInterface<Held> {};

TEST_P(HeldDisk, OpensReadOnlyAndWritesNothing) {
  const Held& c = GetParam();
  const Blocks blocks = c.blocks();
  const Block original = blocks.count(0) ? blocks.at(0) : Block{};
  held_disk(blocks);
  if (c.unreadable >= 0) m.disk(1, 0).inject_io_error(static_cast<uint64_t>(c.unreadable));
  open_editor();

  EXPECT_EQ(cp437(12, 23, 35), "          Disk Holds Data          ") << h->screen_text();
  std::string finding = cp437(13, 23, 35);
  finding.erase(0, finding.find_first_not_of(' '));
  finding.erase(finding.find_last_not_of(' ') + 1);
  EXPECT_EQ(finding, c.finding);
  EXPECT_EQ(cp437(14, 28, 25), "Partition Table Read-Only");
  EXPECT_EQ(h->attr_at(13, 30), 0x4F);

  keys("Esc");
  EXPECT_EQ(list_lines().size(), c.lines) << h->screen_text();
  EXPECT_EQ(key_help(), kReadOnlyLine);
  // Every key that would change the disk is refused the same way (an empty
  // list is left by any ordinary key, so there only Ins is asked).
  const std::vector<std::string> refused = c.lines == 0
                                               ? std::vector<std::string>{"Ins"}
                                               : std::vector<std::string>{"Ins", "Del", "Enter"};
  for (const std::string& key : refused) {
    keys(key);
    EXPECT_EQ(cp437(13, 26, 25), "Partition Table Read-Only") << key << "\n" << h->screen_text();
    keys("Esc");
  }
  keys("Esc");
  EXPECT_TRUE(m.writes(1, 0).empty()) << "the list of a held disk writes nothing";
  EXPECT_EQ(block0(), original) << ztest::first_difference(block0(), original);
  EXPECT_EQ(quit_from_disk_menu(), 0) << "nothing changed: no REBOOT notice";
}

INSTANTIATE_TEST_SUITE_P(DiskContent, HeldDisk, ::testing::ValuesIn(kHeld),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a hybrid MBR ------------------------------------------------------------------
// An 0xEE entry over blocks 1 to 2047 and two entries copying GPT partitions
// one and two; partition three (cylinders 36 to 54) only the GPT names.
class Hybrid : public DiskJourney {
 protected:
  void open(std::initializer_list<std::pair<int, ztest::Entry>> extra = {}) {
    Block b0 = ztest::hybrid_block0(2047, {kThree[0], kThree[1]});
    for (const auto& [slot, e] : extra) ztest::put_entry(b0, slot, e);
    original = b0;
    Blocks blocks = ztest::gpt_blocks(kBlocks, ztest::GptLayout{kThree});
    blocks[0] = b0;
    held_disk(blocks);
    open_editor();
  }
  // The offer of the creation dialog: its start and end fields.
  std::string offer() { return cp437(16, 46, 20) + "|" + cp437(18, 46, 20); }
  Block original;
};

class HybridOffer : public Hybrid, public ::testing::WithParamInterface<const char*> {};

TEST_P(HybridOffer, OnlyCylindersNoGptPartitionHolds) {
  open();
  ASSERT_EQ(list_lines().size(), 3u) << h->screen_text();
  keys(GetParam());
  // Without the GPT the offer would start at 37, over partition three.
  EXPECT_EQ(offer(), "Start Cylinder: 55  |End Cylinder  : 137 ") << h->screen_text();
  keys("Enter Enter Enter");
  ASSERT_EQ(list_lines().size(), 4u) << h->screen_text();
  keys("Esc");
  if (cp437(4, 52, 24) == "New Partition(s) Created") keys("Esc");
  // The new entry's blocks lie after every GPT partition and before the
  // backup GPT; the hybrid entries stay as they were.
  const Block after = block0();
  PartitionEntry e;
  std::memcpy(&e, after.data() + 446 + 16 * 3, 16);
  EXPECT_EQ(e.StartingSector, 55u * 945);
  EXPECT_LE(uint64_t{e.StartingSector} + e.PartitionLength, kBlocks - 33);
  EXPECT_EQ(std::memcmp(after.data(), original.data(), 446 + 48), 0);
}

INSTANTIATE_TEST_SUITE_P(Hybrid, HybridOffer, ::testing::Values(ztest::kZidazur, ztest::kDos),
                         [](const auto& info) {
                           return std::string(info.index == 0 ? "Zidazur" : "Dos");
                         });

TEST_F(Hybrid, RefusesATypedRangeOverTheGptOnlyPartition) {
  open();
  keys(ztest::kZidazur);
  keys(ztest::range(40, 50));
  EXPECT_EQ(cp437(13, 26, 24), ztest::kOverlap) << h->screen_text();
  keys("Esc");
  EXPECT_EQ(list_lines().size(), 3u);
  keys("Esc");
  EXPECT_EQ(block0(), original) << ztest::first_difference(block0(), original);
}

TEST_F(Hybrid, RefusesToFormatOverAGptPartition) {
  // An entry in this program's own encoding over GPT partition three, as a
  // run before the GPT was read could have made.
  open({{3, ztest::own_entry(0xFE, 40, 60)}});
  ASSERT_EQ(list_lines().size(), 4u) << h->screen_text();
  keys("Down Down Down Enter");
  EXPECT_EQ(cp437(14, 28, 36), "Partition lies over a GPT partition:") << h->screen_text();
  EXPECT_EQ(cp437(15, 28, 18), "formatting refused");
  keys("Esc Esc");
  for (const ztest::BlockWrite& w : m.writes(1, 0)) EXPECT_EQ(w.lba, 0u) << "formatted";
  EXPECT_EQ(block0(), original) << ztest::first_difference(block0(), original);
}

}  // namespace
