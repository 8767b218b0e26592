// The formatter against the emulated disk: which blocks it writes, in which
// order, with what in them; write failures, refusals, durability and the
// busy indicator.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "app/app.h"
#include "app/fatlayout.h"
#include "app/screens.h"
#include "fat/format_fixture.h"
#include "fat/reference_volumes.h"
#include "platform/interrupts.h"
#include "platform/timer.h"
#include "platform/video.h"
#include "support/machine_fixture.h"
#include "support/wait_until.h"

namespace {

using ztest::Addresses;
using ztest::kSlot;
using ztest::LayoutCase;
using ztest::Le16;
using ztest::Le32;
using ztest::ProgramDisk;
using namespace std::chrono_literals;

// The block order of a volume: boot sector, the tables' middle blocks in
// pairs, the root directory, the tables' heads, then their last blocks
// again when the tail is filled.
std::vector<uint32_t> ExpectedOrder(const LayoutCase& c) {
  std::vector<uint32_t> order{c.fat1 - 1};
  for (uint32_t j = 1; j < c.spf; ++j) {
    order.push_back(c.fat1 + j);
    order.push_back(c.fat2 + j);
  }
  for (uint32_t i = 0; i < 32; ++i) order.push_back(c.root + i);
  order.push_back(c.fat1);
  order.push_back(c.fat2);
  if (c.bad != 0) {
    order.push_back(c.fat1 + c.spf - 1);
    order.push_back(c.fat2 + c.spf - 1);
  }
  return order;
}

void ExpectBootSector(const machine::Block& b, const LayoutCase& c) {
  const std::span<const uint8_t> s(b);
  EXPECT_EQ(b[0], 0xEB);
  EXPECT_EQ(b[1], 0x3C);
  EXPECT_EQ(b[2], 0x90);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[3]), 8), "MSDOS5.0");
  EXPECT_EQ(Le16(s, 11), 512);
  EXPECT_EQ(b[13], c.spc);
  EXPECT_EQ(Le16(s, 14), 1);
  EXPECT_EQ(b[16], 2);
  EXPECT_EQ(Le16(s, 17), 512);
  EXPECT_EQ(Le16(s, 19), 0);
  EXPECT_EQ(b[21], 0xF8);
  EXPECT_EQ(Le16(s, 22), c.spf);
  EXPECT_EQ(Le16(s, 24), 63);
  EXPECT_EQ(Le16(s, 26), 15);
  EXPECT_EQ(Le32(s, 28), c.fat1 - 1);
  EXPECT_EQ(Le32(s, 32), c.total);
  EXPECT_EQ(b[36], 0x80);
  EXPECT_EQ(b[37], 0);
  EXPECT_EQ(b[38], 0x29);
  EXPECT_EQ(Le32(s, 39), 0x20480FF8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[43]), 11), "NO NAME    ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[54]), 8),
            c.fat12 ? "FAT12   " : "FAT16   ");
  EXPECT_EQ(std::memcmp(&b[62], bootstrap, 448), 0) << "loader code from the stored image";
  EXPECT_EQ(b[510], 0x55);
  EXPECT_EQ(b[511], 0xAA);
}

// A table block: the head (F8 FF FF, and FF for FAT16) when `head`, zeros,
// and from `fill` on (when below 512) the pairs FF F7.
machine::Block TableBlock(bool head, bool fat12, uint32_t fill) {
  machine::Block b{};
  if (head) {
    b[0] = 0xF8;
    b[1] = b[2] = 0xFF;
    b[3] = fat12 ? 0x00 : 0xFF;
  }
  for (uint32_t k = fill; k < 512; ++k) b[k] = (k - fill) % 2 == 0 ? 0xFF : 0xF7;
  return b;
}

class ReferenceVolume : public testing::TestWithParam<LayoutCase> {};

TEST_P(ReferenceVolume, WritesTheVolumeBlockByBlock) {
  const LayoutCase& c = GetParam();
  ztest::FormatDisk m(c.end + 1);
  m.open();

  ASSERT_EQ(formatpartition(c.start, c.end, c.type), FORMAT_DONE);

  const auto writes = m.writes(kSlot, 0);
  ASSERT_EQ(writes.size(), c.writes);
  ASSERT_EQ(Addresses(writes), ExpectedOrder(c));
  ExpectBootSector(writes[0].data, c);

  const machine::Block zero{};
  const size_t heads = 1 + 2 * (c.spf - 1) + 32;
  for (size_t i = 1; i < heads; ++i) ASSERT_EQ(writes[i].data, zero) << "write " << i;
  // The tables' first blocks, with the whole fill when a table is one block.
  const uint32_t fill_in_head = c.spf == 1 ? c.bad : 512;
  EXPECT_EQ(writes[heads].data, TableBlock(true, c.fat12, fill_in_head));
  EXPECT_EQ(writes[heads + 1].data, TableBlock(true, c.fat12, fill_in_head));
  if (c.bad != 0) {
    const machine::Block last = TableBlock(c.spf == 1, c.fat12, c.bad);
    EXPECT_EQ(writes[heads + 2].data, last);
    EXPECT_EQ(writes[heads + 3].data, last);
  }
  // The disk holds what was written.
  EXPECT_EQ(m.read_block(kSlot, 0, c.fat1 - 1), writes[0].data);
}

INSTANTIATE_TEST_SUITE_P(Fat, ReferenceVolume, testing::ValuesIn(ztest::kReference),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FormatPartition, SingleBlockTableIsWrittenTwice) {
  ztest::FormatDisk m(4);
  m.open();

  ASSERT_EQ(formatpartition(0, 0, 0xFE), FORMAT_DONE);
  const auto writes = m.writes(kSlot, 0);
  std::vector<size_t> first_table, second_table;
  for (size_t i = 0; i < writes.size(); ++i) {
    if (writes[i].lba == 64) first_table.push_back(i);
    if (writes[i].lba == 65) second_table.push_back(i);
  }
  EXPECT_EQ(first_table, (std::vector<size_t>{33, 35}));
  EXPECT_EQ(second_table, (std::vector<size_t>{34, 36}));
  for (size_t i : {33, 34, 35, 36}) EXPECT_EQ(writes[i].data, TableBlock(true, true, 512));
}

TEST(FormatPartition, StopsAtTheFirstFailedWriteAndSaysSo) {
  // Of the 69 writes, 0 is the boot sector, 2 the second table's second
  // block, 40 a root directory block, 65 and 66 the tables' heads.
  for (size_t failing : {size_t{0}, size_t{2}, size_t{40}, size_t{65}, size_t{66}}) {
    SCOPED_TRACE(failing);
    const ztest::LayoutCase& c = ztest::kReference[1];  // FAT16, 0 to 17
    const uint32_t lba = ExpectedOrder(c)[failing];
    ztest::FormatDisk m(20);
    auto& adapter = m.adapter(kSlot);
    machine::CommandMatch match = machine::CommandMatch::block_write(0);
    match.lba = lba;
    adapter.inject_status(0x02, match, 1);
    m.open();

    EXPECT_EQ(formatpartition(c.start, c.end, c.type), FORMAT_WRITE_FAILED);
    const auto order = ExpectedOrder(c);
    const auto written = Addresses(m.writes(kSlot, 0));
    EXPECT_EQ(written, std::vector<uint32_t>(order.begin(), order.begin() + failing));
    EXPECT_EQ(plat::get_vector(plat::kTimerTickVector), nullptr) << "indicator stopped";
  }
}

TEST(FormatPartition, ADiskErrorAtABlockFailsTheFormat) {
  ztest::FormatDisk m(20);
  m.disk(kSlot, 0).inject_io_error(100, machine::IoFault::write);  // a root directory block
  m.open();
  EXPECT_EQ(formatpartition(0, 17, 0x04), FORMAT_WRITE_FAILED);
  const auto written = Addresses(m.writes(kSlot, 0));
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.back(), 99u);
}

TEST(FormatPartition, AReadOnlyDiskFailsAtTheBootSector) {
  ztest::FormatDisk m(20, ztest::DiskOptions().read_only());
  m.open();
  EXPECT_EQ(formatpartition(0, 16, 0x01), FORMAT_WRITE_FAILED);
  EXPECT_TRUE(m.writes(kSlot, 0).empty());
}

TEST(FormatPartition, RefusesWhatNoVolumeFitsAndWritesNothing) {
  ztest::FormatDisk m(10);
  m.open();
  const uint64_t commands = m.adapter(kSlot).snapshot().picked_up;
  EXPECT_EQ(formatpartition(0, 4438, 0xFE), FORMAT_REFUSED);
  EXPECT_EQ(formatpartition(9, 5, 0xFE), FORMAT_REFUSED);
  EXPECT_TRUE(m.writes(kSlot, 0).empty());
  EXPECT_EQ(m.adapter(kSlot).snapshot().picked_up, commands) << "no command sent";
  EXPECT_EQ(plat::get_vector(plat::kTimerTickVector), nullptr);
}

TEST(FormatPartition, TheLastWriteIsMadeDurable) {
  ztest::FormatDisk m(20);
  m.open();
  ASSERT_EQ(formatpartition(0, 16, 0x01), FORMAT_DONE);
  const size_t count = m.stored_writes(kSlot, 0).size();
  EXPECT_TRUE(ztest::wait_until(
      [&] {
        const auto syncs = m.syncs(kSlot, 0);
        return !syncs.empty() && syncs.back() == count;
      },
      3000ms));
}

TEST(FormatPartition, BusyIndicatorTurnsInTheFormatWindowWhileWriting) {
  ztest::FormatDisk m(20);
  auto& adapter = m.adapter(kSlot);
  adapter.set_pickup_latency(2ms);
  m.open();
  // The format window's place: the indicator goes one row below its top
  // and two columns left of its right edge, in its colour.
  msgwin.tlx = 12;
  msgwin.bry = 66;
  msgwin.windowcolor = 0x71;
  plat::video_set_cursor(20, 5);

  std::atomic<bool> writing{true};
  std::thread ticker([&] {
    while (writing) {
      plat::timer_tick();
      std::this_thread::sleep_for(1ms);
    }
  });
  const int rc = formatpartition(0, 16, 0x01);
  writing = false;
  ticker.join();

  ASSERT_EQ(rc, FORMAT_DONE);
  const uint8_t ch = plat::video_peek(13, 64).ch;
  EXPECT_TRUE(ch == 0xB3 || ch == '\\' || ch == 0xC4 || ch == '/') << int(ch);
  EXPECT_EQ(plat::video_peek(13, 64).attr, 0x71);
  EXPECT_EQ(plat::get_vector(plat::kTimerTickVector), nullptr);
  int row, col;
  getcur(&row, &col);
  EXPECT_EQ(row, 20);
  EXPECT_EQ(col, 5);
}

}  // namespace
