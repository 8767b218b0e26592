// Disks partitioned by sfdisk, as users bring them: the list shows each
// entry by the cylinders of its blocks and its real size, the creation
// dialog offers a free range (or says there is no space when there is
// none), accepting the offer creates a partition over none of the old
// entries' blocks, and every foreign entry stays byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/partition_table.h"
#include "support/app_journey.h"
#include "support/create_journeys.h"
#include "support/files.h"
#include "support/run_process.h"

namespace {

using namespace std::chrono_literals;
using ztest::Block;

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kGiB = 1024 * kMiB;

struct Layout {
  const char* name;
  machine::Family family;
  uint64_t bytes;                         // of the sparse image
  const char* script;                     // for sfdisk
  int duplicate_into = -1;                // copy entry 0 into this slot after sfdisk
  bool dos = false;                       // create a DOS partition rather than the own type
  std::vector<std::string> lines;         // the list, worked out from the blocks by hand
  long offer_start = -1, offer_end = -1;  // -1: "No Space On Disk "
};

void PrintTo(const Layout& c, std::ostream* os) { *os << c.name; }

// Every expected line below: cylinders start / 945 to (start + size - 1) /
// 945, size / 2048 megabytes, in the list's columns or its compact form.
const Layout kLayouts[] = {
    {"linux_400m",
     machine::Family::v480,
     kGiB,
     "label: dos\nstart=2048, size=819200, type=83\n",
     -1,
     false,
     {"\xB3Non-DOS\xB3   2     869   400"},
     870,
     2218},
    {"linux_400m_dos_default",
     machine::Family::v480,
     kGiB,
     "label: dos\nstart=2048, size=819200, type=83\n",
     -1,
     true,
     {"\xB3Non-DOS\xB3   2     869   400"},
     870,
     1023},
    {"ntfs",
     machine::Family::v480,
     kGiB,
     "label: dos\nstart=2048, size=1048576, type=7\n",
     -1,
     false,
     {"\xB3Non-DOS\xB3   2     1111  512"},
     1112,
     2218},
    {"fat32_lba",
     machine::Family::v480,
     kGiB,
     "label: dos\nstart=2048, size=204800, type=c\n",
     -1,
     false,
     {"\xB3Non-DOS\xB3   2     218   100"},
     219,
     2218},
    {"extended_with_logicals_at_the_start",
     machine::Family::v480,
     kGiB,
     "label: dos\nstart=2048, size=409600, type=5\nstart=4096, size=102400, type=83\n"
     "start=108544, size=102400, type=83\n",
     -1,
     false,
     {"\xB3"
      "Ext-DOS\xB3   2     435   200"},
     436,
     2218},
    // The extended partition runs to the last block, in the part of the
    // last cylinder that the disk's whole cylinders leave out.
    {"extended_with_logicals_at_the_end",
     machine::Family::v480,
     kGiB,
     "label: dos\nstart=2048, size=409600, type=83\nstart=1600000, size=497152, type=5\n"
     "start=1602048, size=200000, type=83\n",
     -1,
     false,
     {"\xB3Non-DOS\xB3   2     435   200",
      "\xB3"
      "Ext-DOS\xB3   1693  2219  242"},
     436,
     1692},
    {"gpt_protective",
     machine::Family::v480,
     kGiB,
     "label: gpt\nstart=2048, size=409600\n",
     -1,
     false,
     {"\xB3Non-DOS\xB3   0     2219  1023"}},
    {"hybrid_protective_and_linux",
     machine::Family::v480,
     kGiB,
     "label: dos\nstart=1, size=2047, type=ee\nstart=2048, size=409600, type=83\n",
     -1,
     false,
     {"\xB3Non-DOS\xB3   0     2     0", "\xB3Non-DOS\xB3   2     435   200"},
     436,
     2218},
    {"off_cylinder_tiny_entries",
     machine::Family::v480,
     kGiB,
     "label: dos\nstart=945, size=100, type=b\nstart=2048, size=8, type=83\nstart=5000, size=1, type=83\n",
     -1,
     false,
     {"\xB3Non-DOS\xB3   1     1     0", "\xB3Non-DOS\xB3   2     2     0",
      "\xB3Non-DOS\xB3   5     5     0"},
     6,
     2218},
    // Past 8 GB sfdisk writes 1023/254/63 into the cylinder bytes.
    {"saturated_chs_past_8_gb",
     machine::Family::v480,
     20 * kGiB,
     "label: dos\nstart=2048, size=16777216, type=83\nstart=16779264, size=8388608, type=7\n",
     -1,
     false,
     {"\xB3Non-DOS\xB3   2     17755  8192", "\xB3Non-DOS\xB3 17755 26632 4096"},
     26633,
     44383},
    {"saturated_chs_leaves_dos_0_to_1023",
     machine::Family::v480,
     20 * kGiB,
     "label: dos\nstart=16779264, size=8388608, type=7\n",
     -1,
     true,
     {"\xB3Non-DOS\xB3 17755 26632 4096"},
     0,
     1023},
    {"two_entries_over_the_same_blocks",
     machine::Family::v480,
     kGiB,
     "label: dos\nstart=2048, size=1100000, type=83\n",
     1,
     false,
     {"\xB3Non-DOS\xB3   2     1166  537", "\xB3Non-DOS\xB3   2     1166  537"},
     1167,
     2218},
    // Partitions use the first 2048 cylinders of 945 blocks of a VEXA 350
    // disk; the entry lies wholly beyond them.
    {"beyond_a_vexa_350s_usable_cylinders",
     machine::Family::v350,
     2 * kGiB,
     "label: dos\nstart=2200000, size=1994304, type=83\n",
     -1,
     false,
     {"\xB3Non-DOS\xB3   2328  4438  973"},
     0,
     2047},
};

struct Extent {
  uint64_t first, end;  // blocks first to end - 1
};

Extent extent_of(const Block& b, int slot) {
  PartitionEntry e;
  std::memcpy(&e, b.data() + 446 + 16 * slot, 16);
  return {e.StartingSector, uint64_t{e.StartingSector} + e.PartitionLength};
}

bool slot_used(const Block& b, int slot) { return b[446 + 16 * slot + 4] != 0; }

class ForeignLayout : public ztest::Journey, public ::testing::WithParamInterface<Layout> {};

TEST_P(ForeignLayout, ListedOfferedAndKept) {
  const Layout& c = GetParam();
  ztest::TempDir dir;
  const std::string image = m.make_image(std::string(c.name) + ".img", c.bytes);
  const std::string script = (dir.path() / "layout.sfdisk").string();
  std::ofstream(script) << c.script;
  const ztest::ProcessResult made = ztest::run_process(
      "sh", {"-c", "sfdisk -q --no-reread --no-tell-kernel '" + image + "' < '" + script + "'"},
      {.limit = 60s, .merge_output = true});
  ASSERT_EQ(made.status, 0) << made.error << made.out;
  if (c.duplicate_into >= 0) {
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    char entry[16];
    f.seekg(446);
    f.read(entry, 16);
    f.seekp(446 + 16 * c.duplicate_into);
    f.write(entry, 16);
    ASSERT_TRUE(f.good());
  }

  m.add_adapter(1, c.family);
  m.add_disk_file(1, 0, image);
  const Block before = m.read_block(1, 0, 0);
  open_editor();
  ASSERT_EQ(list_lines(), c.lines) << h->screen_text();
  for (const std::string& line : list_lines()) EXPECT_LE(line.size(), kPartitionLineWidth) << line;

  keys(c.dos ? ztest::kDos : ztest::kZidazur);
  if (c.offer_start < 0) {
    EXPECT_EQ(cp437(13, 26, 17), "No Space On Disk ") << h->screen_text();
    keys("Esc Esc");
  } else {
    const std::string start = "Start Cylinder: " + std::to_string(c.offer_start) + " ";
    const std::string end = "End Cylinder  : " + std::to_string(c.offer_end) + " ";
    EXPECT_EQ(cp437(16, 46, static_cast<int>(start.size())), start) << h->screen_text();
    EXPECT_EQ(cp437(18, 46, static_cast<int>(end.size())), end) << h->screen_text();
    keys("Enter Enter Enter");  // both offered values, then Yes
    EXPECT_EQ(list_lines().size(), c.lines.size() + 1) << "the offer was refused:\n"
                                                       << h->screen_text();
  }
  keys("Esc");
  if (cp437(4, 52, 24) == "New Partition(s) Created") keys("Esc");

  // Only block 0 was written; every foreign entry, the loader bytes and the
  // signature are as sfdisk left them.
  for (const ztest::BlockWrite& w : m.writes(1, 0)) EXPECT_EQ(w.lba, 0u);
  const Block after = block0();
  EXPECT_EQ(std::memcmp(after.data(), before.data(), 446), 0);
  EXPECT_EQ(std::memcmp(after.data() + 510, before.data() + 510, 2), 0);
  int created = 0;
  for (int n = 0; n < 4; ++n) {
    if (slot_used(before, n)) {
      EXPECT_EQ(std::memcmp(after.data() + 446 + 16 * n, before.data() + 446 + 16 * n, 16), 0)
          << "slot " << n;
      continue;
    }
    if (!slot_used(after, n)) continue;
    ++created;
    // The new partition: where it was offered, on the usable cylinders,
    // over no block of any old entry.
    const Extent x = extent_of(after, n);
    const uint64_t first = c.offer_start == 0 ? 63 : uint64_t(c.offer_start) * 945;
    EXPECT_EQ(x.first, first);
    EXPECT_EQ(x.end, uint64_t(c.offer_end + 1) * 945);
    for (int k = 0; k < 4; ++k) {
      if (!slot_used(before, k)) continue;
      const Extent old = extent_of(before, k);
      EXPECT_TRUE(x.end <= old.first || old.end <= x.first) << "slot " << n << " over slot " << k;
    }
  }
  EXPECT_EQ(created, c.offer_start < 0 ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Sfdisk, ForeignLayout, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
