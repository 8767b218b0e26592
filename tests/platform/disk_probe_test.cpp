// The probe's reading plan: the spans it reads on disks of every size, and
// the blocks it follows a DOS chain and a DDF anchor to, which end at a
// chain that loops or leaves the disk.
#include "platform/disk_probe.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Block = std::array<uint8_t, 512>;
constexpr uint64_t kMiB = 1024 * 1024;

struct Spans {
  uint64_t disk;
  std::vector<plat::ProbeSpan> spans;
};

constexpr uint64_t kFar = 3087 * 512;  // the farthest block before the end

const Spans kSpans[] = {
    // Small disks are read whole, in one span.
    {512, {{0, 512}}},
    {kMiB, {{0, kMiB}}},
    {2 * kMiB + 4096, {{0, 2 * kMiB + 4096}}},
    // The tail takes in the spot at 2 MiB; its far block lies between.
    {3 * kMiB, {{0, kMiB + 4096}, {3 * kMiB - kFar, 512}, {2 * kMiB, kMiB}}},
    {6 * kMiB,
     {{0, kMiB + 4096},
      {2 * kMiB, 4096},
      {4 * kMiB, 4096},
      {6 * kMiB - kFar, 512},
      {5 * kMiB, kMiB}}},
    // A disk of an odd number of blocks: the tail starts on a block.
    {64 * kMiB + 1536,
     {{0, kMiB + 4096},
      {2 * kMiB, 4096},
      {4 * kMiB, 4096},
      {64 * kMiB + 1536 - kFar, 512},
      {63 * kMiB + 1536, kMiB}}},
};

TEST(ProbeSpans, CoverLibblkidsOffsetsOnDisksOfEverySize) {
  for (const Spans& c : kSpans) {
    plat::ProbeSpan spans[plat::kMaxProbeSpans];
    const int n = plat::probe_spans(c.disk, spans);
    ASSERT_EQ(static_cast<size_t>(n), c.spans.size()) << c.disk;
    for (int k = 0; k < n; ++k) {
      EXPECT_EQ(spans[k].offset, c.spans[k].offset) << c.disk << " span " << k;
      EXPECT_EQ(spans[k].bytes, c.spans[k].bytes) << c.disk << " span " << k;
    }
  }
}

// An entry of a DOS block: type and start.
void Entry(Block& b, int n, uint8_t type, uint32_t start, uint32_t length) {
  uint8_t* e = b.data() + 446 + 16 * n;
  e[4] = type;
  for (int k = 0; k < 4; ++k) {
    e[8 + k] = static_cast<uint8_t>(start >> (8 * k));
    e[12 + k] = static_cast<uint8_t>(length >> (8 * k));
  }
}
Block Signed() {
  Block b{};
  b[510] = 0x55;
  b[511] = 0xAA;
  return b;
}

// Gives the blocks wanted() names, adding each (from `disk`) as it comes.
std::vector<uint64_t> Follow(plat::ContentProbe& probe, const std::vector<Block>& disk) {
  std::vector<uint64_t> asked;
  uint64_t block = 0;
  while (asked.size() < 1000 && probe.wanted(&block)) {
    asked.push_back(block);
    EXPECT_TRUE(probe.add(block * 512, disk[block]));
  }
  return asked;
}

struct Chain {
  const char* name;
  std::vector<std::pair<uint32_t, uint32_t>> links;  // EBR -> next, from the first; 0: end
  std::vector<uint64_t> asked;
};

const Chain kChains[] = {
    {"ends", {{100, 20}, {120, 40}, {140, 0}}, {100, 120, 140}},
    {"loops_back", {{100, 20}, {120, 40}, {140, 20}}, {100, 120, 140}},
    {"leaves_the_disk", {{100, 20}, {120, 1000000}}, {100, 120}},
};

TEST(ProbeFollows, TheEbrChainUntilItEndsLoopsOrLeavesTheDisk) {
  for (const Chain& c : kChains) {
    std::vector<Block> disk(200);
    disk[0] = Signed();
    Entry(disk[0], 1, 0x05, 100, 100);
    for (auto [at, next] : c.links) {
      disk[at] = Signed();
      Entry(disk[at], 0, 0x83, 1, 5);
      if (next != 0) Entry(disk[at], 1, 0x05, next, 10);
    }
    plat::ContentProbe probe(disk.size() * 512);
    ASSERT_TRUE(probe.add(0, disk[0]));
    EXPECT_EQ(Follow(probe, disk), c.asked) << c.name;
  }
}

TEST(ProbeFollows, ADdfAnchorToItsHeaders) {
  std::vector<Block> disk(4096);
  Block& anchor = disk.back();
  const uint8_t signature[4] = {0xDE, 0x11, 0xDE, 0x11};
  std::copy(std::begin(signature), std::end(signature), anchor.begin());
  anchor[96 + 7] = 0x10;   // primary header at block 16
  anchor[104 + 6] = 0x01;  // secondary at block 256
  plat::ContentProbe probe(disk.size() * 512);
  ASSERT_TRUE(probe.add((disk.size() - 1) * 512, anchor));
  EXPECT_EQ(Follow(probe, disk), (std::vector<uint64_t>{16, 256}));

  // Headers past the disk's end are not asked for.
  anchor[96 + 3] = 0x01;
  anchor[104 + 6] = 0x00;
  anchor[104 + 3] = 0x01;
  plat::ContentProbe far(disk.size() * 512);
  ASSERT_TRUE(far.add((disk.size() - 1) * 512, anchor));
  uint64_t block = 0;
  EXPECT_FALSE(far.wanted(&block));
}

}  // namespace
