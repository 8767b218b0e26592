// Applying a layout on an emulated machine, with the block writes the disk
// records: what goes, what stays byte for byte, what is written and in
// which order, and what a refusal or a failed write leaves behind.
#include "app/apply_layout.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/app.h"
#include "controller/controller.h"
#include "platform/headless_presenter.h"
#include "platform/keyboard.h"
#include "platform/presenter.h"
#include "platform/script_keys.h"
#include "platform/video.h"
#include "support/block0.h"
#include "support/disk_signatures.h"
#include "support/machine_fixture.h"
#include "ui/ui.h"

namespace {

using ztest::own_entry;
using ztest::signed_block;

constexpr uint32_t kCylinders = 60;

class ApplyLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_reset_state();
    controller_reset_state();
    app_reset_state();
    plat::video_power_on(false);
    plat::set_presenter(&presenter);
    plat::set_key_source(&keys);
    m.add_adapter(1, machine::Family::v480);
  }
  void TearDown() override {
    plat::set_key_source(nullptr);
    plat::set_presenter(nullptr);
  }
  void Disk(const ztest::Block& block0) { m.add_disk(1, 0, block0, 945 * kCylinders); }
  void Disk() { m.add_disk(1, 0, 945 * kCylinders); }

  static DiskLayout Layout() {
    DiskLayout l{};
    l.IsVEXA480 = 1;
    l.Cylinders = kCylinders;
    return l;
  }
  static LayoutEntry Made(uint8_t kind, uint32_t s, uint32_t e, uint8_t volume = LAYOUT_NO_VOLUME) {
    return {kind, 0, s, e, volume, 0, 0, 0, {}, {}};
  }
  std::vector<uint64_t> Written() {
    std::vector<uint64_t> lbas;
    for (const ztest::BlockWrite& w : m.writes(1, 0)) lbas.push_back(w.lba);
    return lbas;
  }
  std::string Entry(int slot) {
    const machine::Block b = m.read_block(1, 0, 0);
    return std::string(reinterpret_cast<const char*>(b.data()) + 446 + 16 * slot, 16);
  }
  static std::string Bytes(const ztest::Entry& x) {
    ztest::Block b{};
    ztest::put_entry(b, 0, x);
    return std::string(reinterpret_cast<const char*>(b.data()) + 446, 16);
  }

  ztest::TestMachine m;
  plat::HeadlessPresenter presenter;
  plat::ScriptKeySource keys{{}, [] {}};
  LayoutOutcome outcome{};
};

TEST_F(ApplyLayoutTest, VolumesFirstThenBlockZeroOnce) {
  Disk();
  DiskLayout l = Layout();
  l.Slots[0] = Made(LAYOUT_DOS, 0, 20, LAYOUT_FAT16);
  l.Slots[1] = Made(LAYOUT_ZIDAZUR, 21, 59, LAYOUT_FAT16);
  ASSERT_EQ(ApplyLayout(&l, 1, &outcome), LAYOUT_OK);
  const std::vector<uint64_t> lbas = Written();
  ASSERT_FALSE(lbas.empty());
  EXPECT_EQ(lbas.back(), 0u);
  EXPECT_EQ(std::count(lbas.begin(), lbas.end(), 0u), 1);
  EXPECT_EQ(lbas.size(), outcome.BlocksWritten);
  EXPECT_EQ(Entry(0), Bytes(own_entry(0x04, 0, 20)));
  EXPECT_EQ(Entry(1), Bytes(own_entry(0xFE, 21, 59)));
  EXPECT_EQ(outcome.After.Entries[0].Volume.FatBits, 16);
  EXPECT_EQ(outcome.After.Entries[1].Volume.FatBits, 16);
}

// An own entry the layout does not hold goes; one it holds stays with its
// volume untouched; another program's entry the layout keeps stays byte for
// byte; the new entry goes into the slot the layout names, not the one the
// dialog would have picked.
TEST_F(ApplyLayoutTest, WhatGoesWhatStaysAndWhereTheNewEntryGoes) {
  ztest::Entry foreign{};
  foreign.type = 0x83;
  foreign.start_cyl1 = 7;  // cylinder bytes of another geometry
  foreign.starting_sector = 945 * 50;
  foreign.length = 945 * 10;
  Disk(signed_block({{0, own_entry(0xFE, 0, 9)}, {1, own_entry(0xFE, 10, 19)}, {2, foreign}}));
  DiskLayout first = Layout();
  first.Slots[0] = Made(LAYOUT_ZIDAZUR, 0, 9, LAYOUT_FAT16);
  first.Slots[2] = {LAYOUT_KEEP, 0, 0, 0, 0, 0x83, 945 * 50, 945 * 10, {}, {}};
  // Slot 0 gets its volume first, so the second apply finds it there.
  ASSERT_EQ(ApplyLayout(&first, 1, &outcome), LAYOUT_OK);
  EXPECT_EQ(outcome.Deleted[1], 1);
  EXPECT_EQ(outcome.Formatted[0], 1);
  EXPECT_EQ(Entry(1), std::string(16, '\0'));

  DiskLayout next = first;
  next.Slots[3] = Made(LAYOUT_ZIDAZUR, 20, 30);
  const size_t before = m.writes(1, 0).size();
  ASSERT_EQ(ApplyLayout(&next, 1, &outcome), LAYOUT_OK);
  EXPECT_EQ(outcome.Formatted[0], 0) << "its volume is there";
  EXPECT_EQ(outcome.Created[3], 1);
  const std::vector<uint64_t> lbas = Written();
  EXPECT_EQ(std::vector<uint64_t>(lbas.begin() + static_cast<ptrdiff_t>(before), lbas.end()),
            std::vector<uint64_t>{0});
  EXPECT_EQ(Entry(0), Bytes(own_entry(0xFE, 0, 9)));
  EXPECT_EQ(Entry(1), std::string(16, '\0'));
  EXPECT_EQ(Entry(2), Bytes(foreign));
  EXPECT_EQ(Entry(3), Bytes(own_entry(0xFE, 20, 30)));

  // The same again changes nothing.
  const size_t now = m.writes(1, 0).size();
  ASSERT_EQ(ApplyLayout(&next, 1, &outcome), LAYOUT_OK);
  EXPECT_EQ(outcome.TableChanged, 0);
  EXPECT_EQ(m.writes(1, 0).size(), now);
}

// A partition made again over other cylinders gets a volume of its own,
// though the old one's boot sector is still where the new one starts.
TEST_F(ApplyLayoutTest, AResizedPartitionIsFormattedAgain) {
  Disk();
  DiskLayout l = Layout();
  l.Slots[0] = Made(LAYOUT_DOS, 0, 20, LAYOUT_FAT16);
  ASSERT_EQ(ApplyLayout(&l, 1, &outcome), LAYOUT_OK);
  l.Slots[0].EndCyl = 40;
  ASSERT_EQ(ApplyLayout(&l, 1, &outcome), LAYOUT_OK);
  EXPECT_EQ(outcome.Deleted[0], 1);
  EXPECT_EQ(outcome.Formatted[0], 1);
  const machine::Block boot = m.read_block(1, 0, 63);
  uint32_t total = 0;
  std::memcpy(&total, boot.data() + 32, 4);  // the boot sector's 32-bit total
  EXPECT_EQ(total, 41u * 945 - 63);
}

// Each refusal is found before the first write.
TEST_F(ApplyLayoutTest, ADiskThatCannotTakeTheLayoutIsNotWritten) {
  ztest::Entry linux_entry{};
  linux_entry.type = 0x83;
  linux_entry.starting_sector = 945 * 30;
  linux_entry.length = 945 * 5;
  ztest::Entry dos_foreign = linux_entry;
  dos_foreign.type = 0x06;
  struct Case {
    const char* name;
    ztest::Block block0;
    DiskLayout layout;
    int code;
    uint8_t slot;
  };
  DiskLayout too_big = Layout();
  too_big.Slots[0] = Made(LAYOUT_ZIDAZUR, 0, 60);
  DiskLayout over_foreign = Layout();
  over_foreign.Slots[1] = Made(LAYOUT_ZIDAZUR, 25, 40);
  DiskLayout in_slot = Layout();
  in_slot.Slots[3] = Made(LAYOUT_ZIDAZUR, 0, 10);
  DiskLayout keep_missing = Layout();
  keep_missing.Slots[3] = {LAYOUT_KEEP, 0, 0, 0, 0, 0x83, 945 * 30, 945 * 6, {}, {}};
  keep_missing.Slots[0] = Made(LAYOUT_ZIDAZUR, 0, 10);
  DiskLayout second_dos = Layout();
  second_dos.Slots[3] = {LAYOUT_KEEP, 0, 0, 0, 0, 0x06, 945 * 30, 945 * 5, {}, {}};
  second_dos.Slots[0] = Made(LAYOUT_DOS, 0, 10);
  DiskLayout two_active = Layout();
  two_active.Slots[0] = Made(LAYOUT_ZIDAZUR, 0, 10);
  two_active.Slots[1] = Made(LAYOUT_ZIDAZUR, 11, 20);
  two_active.Slots[0].Active = two_active.Slots[1].Active = kActiveEntry;
  const Case cases[] = {
      {"past the disk", signed_block(), too_big, LAYOUT_BAD_RANGE, 0},
      {"over a foreign entry it keeps", signed_block({{3, linux_entry}}),
       [&] {
         DiskLayout l = over_foreign;
         l.Slots[3] = {LAYOUT_KEEP, 0, 0, 0, 0, 0x83, 945 * 30, 945 * 5, {}, {}};
         return l;
       }(),
       LAYOUT_OVERLAP, 1},
      {"a foreign entry not kept", signed_block({{3, linux_entry}}), in_slot, LAYOUT_FOREIGN_IN_WAY,
       3},
      {"the kept entry differs", signed_block({{3, linux_entry}}), keep_missing,
       LAYOUT_KEEP_MISSING, 3},
      {"a DOS entry of another program", signed_block({{3, dos_foreign}}), second_dos,
       LAYOUT_DOS_EXISTS, 0},
      {"two active entries", signed_block(), two_active, LAYOUT_ACTIVE, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.remove_target(1, 0);
    Disk(c.block0);
    EXPECT_EQ(ApplyLayout(&c.layout, 1, &outcome), c.code);
    EXPECT_EQ(outcome.Fault.Slot, c.slot);
    EXPECT_TRUE(m.writes(1, 0).empty());
  }
}

// What the editor would hold read-only the apply leaves alone, and a GPT's
// partitions are occupied even where block 0 names none of them.
TEST_F(ApplyLayoutTest, WholeDiskDataAndTheGptAreRespected) {
  DiskLayout any = Layout();
  any.Slots[0] = Made(LAYOUT_ZIDAZUR, 0, 59);
  Disk(ztest::luks2_block0());
  EXPECT_EQ(ApplyLayout(&any, 1, &outcome), LAYOUT_DISK_CONTENT);
  EXPECT_EQ(outcome.Content.Kind, CONTENT_SIGNATURE);
  EXPECT_TRUE(m.writes(1, 0).empty());

  // A hybrid MBR of a disk of 60 cylinders: 0xEE over blocks 1 to 2047 and
  // GPT partition one copied into slot 1; partition two (cylinders 20 to
  // 29) only the GPT names.
  const std::vector<ztest::GptPart> parts = {{2048, 18899, "one"}, {18900, 28349, "two"}};
  m.remove_target(1, 0);
  Disk(ztest::hybrid_block0(2047, {parts[0]}));
  ASSERT_TRUE(ztest::write_blocks(m.image_path(1, 0),
                                  ztest::gpt_blocks(945 * kCylinders, ztest::GptLayout{parts})));
  DiskLayout hybrid = Layout();
  hybrid.Slots[0] = {LAYOUT_KEEP, 0, 0, 0, 0, 0xEE, 1, 2047, {}, {}};
  hybrid.Slots[1] = {LAYOUT_KEEP, 0, 0, 0, 0, 0x83, 2048, 18899 - 2048 + 1, {}, {}};
  hybrid.Slots[2] = Made(LAYOUT_ZIDAZUR, 25, 40);
  EXPECT_EQ(ApplyLayout(&hybrid, 1, &outcome), LAYOUT_OVERLAP);
  EXPECT_EQ(outcome.Fault.Other, LAYOUT_OVERLAP_GPT);
  EXPECT_TRUE(m.writes(1, 0).empty());
  hybrid.Slots[2] = Made(LAYOUT_ZIDAZUR, 30, 40);
  EXPECT_EQ(ApplyLayout(&hybrid, 1, &outcome), LAYOUT_OK);
  EXPECT_EQ(Entry(2), Bytes(own_entry(0xFE, 30, 40)));
}

TEST_F(ApplyLayoutTest, AFailedVolumeWriteLeavesTheOldTable) {
  Disk(signed_block({{2, own_entry(0xFE, 40, 59)}}));
  m.disk(1, 0).inject_io_error(945 * 10);  // the ZIDAZUR volume's boot sector
  DiskLayout l = Layout();
  l.Slots[0] = Made(LAYOUT_DOS, 0, 9, LAYOUT_FAT12);
  l.Slots[1] = Made(LAYOUT_ZIDAZUR, 10, 39, LAYOUT_FAT16);
  EXPECT_EQ(ApplyLayout(&l, 1, &outcome), LAYOUT_WRITE_FAILED);
  EXPECT_EQ(outcome.Fault.Slot, 1);
  const std::vector<uint64_t> lbas = Written();
  EXPECT_FALSE(lbas.empty()) << "the DOS volume was written";
  EXPECT_EQ(std::count(lbas.begin(), lbas.end(), 0u), 0);
  EXPECT_EQ(Entry(0), std::string(16, '\0'));
}

TEST_F(ApplyLayoutTest, ADryRunWritesNothingAndTellsWhatWouldBe) {
  Disk();
  DiskLayout l = Layout();
  l.Slots[1] = Made(LAYOUT_ZIDAZUR, 0, 59, LAYOUT_FAT16);
  ASSERT_EQ(ApplyLayout(&l, 0, &outcome), LAYOUT_OK);
  EXPECT_TRUE(m.writes(1, 0).empty());
  EXPECT_EQ(outcome.Before.Signed, 0);
  ASSERT_EQ(outcome.After.Count, 1);
  EXPECT_EQ(outcome.After.Entries[0].Slot, 1);
  EXPECT_EQ(outcome.After.Entries[0].OSType, 0xFE);
  EXPECT_EQ(outcome.Formatted[1], 1);
  EXPECT_EQ(outcome.TableChanged, 1);
  // By hand: blocks 63 to 56699, FAT16 of 4 blocks a cluster, 14123
  // clusters, tables of 56 blocks ending in a tail of bad marks. The boot
  // sector, the tables' blocks 1 to 55 each, the root's 32 blocks, the two
  // heads, the two final blocks again, and block 0.
  EXPECT_EQ(outcome.BlocksWritten, 1 + 2 * 55 + 32 + 2 + 2 + 1);
  // And as many as the layout applied for real writes.
  ASSERT_EQ(ApplyLayout(&l, 1, &outcome), LAYOUT_OK);
  EXPECT_EQ(m.writes(1, 0).size(), 1u + 2 * 55 + 32 + 2 + 2 + 1);
}

}  // namespace

namespace {

// The boot indicator is the layout's: on a new entry, moved from one entry
// to another by rewriting block 0 alone (the volumes stay), and taken off a
// kept entry of another program only when the layout names an active one.
TEST_F(ApplyLayoutTest, TheLayoutSetsTheBootIndicator) {
  ztest::Entry foreign{};
  foreign.active = kActiveEntry;
  foreign.type = 0x83;
  foreign.starting_sector = 945 * 50;
  foreign.length = 945 * 10;
  Disk(signed_block({{2, foreign}}));
  DiskLayout l = Layout();
  l.Slots[0] = Made(LAYOUT_DOS, 0, 20, LAYOUT_FAT16);
  l.Slots[1] = Made(LAYOUT_ZIDAZUR, 21, 40, LAYOUT_FAT16);
  l.Slots[2] = {LAYOUT_KEEP, 0, 0, 0, 0, 0x83, 945 * 50, 945 * 10, {}, {}};
  ASSERT_EQ(ApplyLayout(&l, 1, &outcome), LAYOUT_OK);
  EXPECT_EQ(Entry(2)[0], static_cast<char>(kActiveEntry)) << "no entry of the layout is active";

  l.Slots[0].Active = kActiveEntry;
  const size_t before = m.writes(1, 0).size();
  ASSERT_EQ(ApplyLayout(&l, 1, &outcome), LAYOUT_OK);
  EXPECT_EQ(Entry(0)[0], static_cast<char>(kActiveEntry));
  EXPECT_EQ(Entry(1)[0], 0);
  EXPECT_EQ(Entry(2)[0], 0) << "the kept entry's indicator goes";
  EXPECT_EQ(Entry(2).substr(1), Bytes(foreign).substr(1));

  l.Slots[0].Active = 0;
  l.Slots[1].Active = kActiveEntry;
  ASSERT_EQ(ApplyLayout(&l, 1, &outcome), LAYOUT_OK);
  EXPECT_EQ(outcome.Formatted[0] + outcome.Formatted[1] + outcome.Created[0] + outcome.Created[1],
            0);
  EXPECT_EQ(Entry(0)[0], 0);
  EXPECT_EQ(Entry(1)[0], static_cast<char>(kActiveEntry));
  const std::vector<uint64_t> lbas = Written();
  EXPECT_EQ(std::vector<uint64_t>(lbas.begin() + static_cast<ptrdiff_t>(before), lbas.end()),
            (std::vector<uint64_t>{0, 0}));
}

}  // namespace
