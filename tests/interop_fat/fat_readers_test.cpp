// Real readers accept every volume the formatter writes: fsck.fat checks a
// copy of the partition, mtools lists the empty root and copies a file in
// and out, file and blkid name the FAT type. The volumes are written by the
// program through the emulated adapter onto an image file of their own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/fatlayout.h"
#include "app/screens.h"
#include "fat/format_fixture.h"
#include "support/files.h"
#include "support/machine_fixture.h"
#include "support/run_process.h"

namespace {

using ztest::ProcessResult;
using ztest::TempDir;
using namespace std::chrono_literals;

constexpr auto kToolLimit = 120s;

ProcessResult Tool(std::vector<std::string> argv) {
  return ztest::run_process(argv[0], {argv.begin() + 1, argv.end()},
                            {.limit = kToolLimit, .merge_output = true});
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string MakeImage(const TempDir& dir, uint64_t blocks) {
  return ztest::make_image(dir.path() / "disk.img", blocks * 512);
}

// Formats cylinders start to end of type `type` on target 0 of an adapter
// in slot 1; the machine is gone (image synced and unlocked) on return.
int FormatOnImage(const std::string& image, uint32_t start, uint32_t end, uint8_t type,
                  size_t* writes = nullptr) {
  ztest::TestMachine m;
  m.add_adapter(ztest::kSlot, machine::Family::v480);
  m.add_disk_file(ztest::kSlot, 0, image);
  int rc;
  {
    ztest::ProgramDisk disk;
    rc = formatpartition(start, end, type);
  }
  if (writes) *writes = m.writes(ztest::kSlot, 0).size();
  return rc;
}

std::string Digits(const std::string& s) {
  std::string d;
  for (char c : s)
    if (c >= '0' && c <= '9') d += c;
  return d;
}

// The "bytes free" figure of an mdir listing, digits only.
std::string BytesFree(const std::string& listing) {
  const size_t at = listing.find("bytes free");
  if (at == std::string::npos) return {};
  const size_t line = listing.rfind('\n', at);
  return Digits(listing.substr(line + 1, at - line - 1));
}

struct ReaderCase {
  const char* name;
  uint32_t start, end;
  uint8_t type;
  int fat_bits;
  uint16_t spc;
  uint32_t clusters;  // data clusters, by hand (below)
};
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

// The data clusters of each volume, worked out by hand: the volume has
// (end - start + 1) x 945 blocks, less the 63 of the first track at
// cylinder 0; N = blocks / spc; a FAT holds (N x 3 + 1023) / 1024 blocks
// (FAT12) or (N x 2 + 511) / 512 (FAT16); the data clusters are (blocks - 1
// - 2 x FAT blocks - 32) / spc. For example cylinders 1 to 9, FAT16, 2
// blocks a cluster: 8505 blocks, N = 4252, FATs of 17 blocks, (8505 - 1 - 34
// - 32) / 2 = 4219. The FAT type and cluster size are those of the size
// table in the README, with its corrections for small volumes.
const ReaderCase kVolumes[] = {
    {"fat12_at_cylinder_0", 0, 16, 0x01, 12, 4, 3986},              // 16002 blocks, FATs of 12
    {"fat12_later", 5, 21, 0x01, 12, 4, 4002},                      // 16065, 12
    {"fat16_at_cylinder_0", 0, 17, 0x04, 16, 4, 4220},              // 16947, 17
    {"fat16_later", 40, 400, 0x06, 16, 8, 42597},                   // 341145, 167
    {"small_06_entry", 0, 10, 0x06, 16, 2, 5128},                   // 10332, 21
    {"largest_dos_0_to_1023", 0, 1023, 0x04, 16, 16, 60444},        // 967617, 237
    {"dos12_entry_of_18_cylinders", 0, 17, 0x01, 16, 4, 4220},      // 16947, 17
    {"own_beyond_cylinder_1024", 1024, 2047, 0xFE, 16, 16, 60448},  // 967680, 237
    {"own_1_cylinder", 0, 0, 0xFE, 12, 4, 211},                     // 882, 1
    {"own_2_cylinders", 3, 4, 0xFE, 12, 4, 463},                    // 1890, 2
    {"own_3_cylinders", 1, 3, 0xFE, 12, 4, 699},                    // 2835, 3
    {"own_4_cylinders", 1, 4, 0xFE, 12, 4, 935},                    // 3780, 3
    {"own_5_cylinders", 1, 5, 0xFE, 16, 1, 4654},                   // 4725, 19
    {"own_8_cylinders", 1, 8, 0xFE, 16, 1, 7467},                   // 7560, 30
    {"own_9_cylinders", 1, 9, 0xFE, 16, 2, 4219},                   // 8505, 17
    {"own_17_cylinders", 0, 16, 0xFE, 16, 2, 7952},                 // 16002, 32
    {"own_18_cylinders", 1, 18, 0xFE, 16, 4, 4235},                 // 17010, 17
    {"own_below_2096800_blocks", 1, 2218, 0xFE, 16, 32, 65483},     // 2096010, 256
    {"own_above_2096800_blocks", 1, 2219, 0xFE, 16, 32, 65512},     // 2096955, 256
    {"own_2220_cylinders", 1, 2220, 0xFE, 16, 64, 32775},           // 2097900, 129 (65542 at 32)
    {"own_largest", 1, 4438, 0xFE, 16, 64, 65521},                  // 4193910, 256
};

class RealReaders : public testing::TestWithParam<ReaderCase> {};

TEST_P(RealReaders, AcceptTheVolume) {
  const ReaderCase& c = GetParam();
  const uint64_t first = c.start == 0 ? 63 : uint64_t{c.start} * 945;
  const uint64_t blocks = (uint64_t{c.end} + 1) * 945 - first;

  TempDir dir;
  const std::string image = MakeImage(dir, uint64_t{c.end + 2} * 945);
  ASSERT_EQ(FormatOnImage(image, c.start, c.end, c.type), FORMAT_DONE);

  const uint64_t offset = first * 512;
  const std::string at = image + "@@" + std::to_string(offset);
  const std::string part = (dir.path() / "part.img").string();
  const std::vector<std::string> copy_out = {"dd",
                                             "if=" + image,
                                             "of=" + part,
                                             "bs=1M",
                                             "iflag=skip_bytes,count_bytes",
                                             "conv=sparse",
                                             "status=none",
                                             "skip=" + std::to_string(offset),
                                             "count=" + std::to_string(blocks * 512)};

  // fsck.fat on a copy of the partition: clean, empty, every cluster counted.
  ASSERT_EQ(Tool(copy_out).status, 0);
  ProcessResult fsck = Tool({"fsck.fat", "-n", part});
  EXPECT_EQ(fsck.status, 0) << fsck.error << fsck.out;
  const std::string all_clusters = std::to_string(c.clusters) + " clusters\n";
  EXPECT_TRUE(Contains(fsck.out, ": 0 files, 0/" + all_clusters)) << fsck.out;

  // mdir: an empty root, no label, every data cluster free.
  ProcessResult listing = Tool({"mdir", "-i", at, "::"});
  EXPECT_EQ(listing.status, 0) << listing.error << listing.out;
  EXPECT_TRUE(Contains(listing.out, "has no label")) << listing.out;
  EXPECT_TRUE(Contains(listing.out, "No files")) << listing.out;
  EXPECT_EQ(BytesFree(listing.out), std::to_string(uint64_t{c.clusters} * c.spc * 512))
      << listing.out;

  // file and blkid name the FAT type.
  const std::string bits = std::to_string(c.fat_bits);
  ProcessResult file = Tool({"file", "-s", part});
  EXPECT_TRUE(Contains(file.out, "FAT (" + bits + " bit)")) << file.error << file.out;
  ProcessResult blkid = Tool({"blkid", "-p", "-O", std::to_string(offset), image});
  EXPECT_TRUE(Contains(blkid.out, "VERSION=\"FAT" + bits + "\"")) << blkid.error << blkid.out;
  EXPECT_TRUE(Contains(blkid.out, "TYPE=\"vfat\"")) << blkid.out;

  // mcopy puts a file in and gets the same bytes back; fsck still agrees.
  const std::string in = (dir.path() / "in.bin").string();
  const std::string back = (dir.path() / "back.bin").string();
  std::vector<char> bytes(70000);
  std::mt19937 random(c.start * 7919u + c.end);
  for (char& b : bytes) b = static_cast<char>(random());
  std::ofstream(in, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ProcessResult put = Tool({"mcopy", "-i", at, in, "::DATA.BIN"});
  ASSERT_EQ(put.status, 0) << put.error << put.out;
  ProcessResult get = Tool({"mcopy", "-n", "-i", at, "::DATA.BIN", back});
  ASSERT_EQ(get.status, 0) << get.error << get.out;
  EXPECT_EQ(ztest::read_file(back), std::string(bytes.begin(), bytes.end()));
  ASSERT_EQ(Tool(copy_out).status, 0);
  fsck = Tool({"fsck.fat", "-n", part});
  EXPECT_EQ(fsck.status, 0) << fsck.out;
  // One file, in as many clusters as its bytes fill.
  const uint64_t cluster_bytes = uint64_t{c.spc} * 512;
  const uint64_t used = (bytes.size() + cluster_bytes - 1) / cluster_bytes;
  EXPECT_TRUE(Contains(fsck.out, ": 1 files, " + std::to_string(used) + "/" + all_clusters))
      << fsck.out;
}

INSTANTIATE_TEST_SUITE_P(Fat, RealReaders, testing::ValuesIn(kVolumes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RealReaders, APartitionBeyondFat16IsRefusedAndTheDiskLeftUntouched) {
  TempDir dir;
  const uint32_t start = 1, end = 4439;  // 4,194,855 blocks
  const uint64_t blocks = uint64_t{end + 2} * 945;
  const std::string image = MakeImage(dir, blocks);
  size_t writes = 99;
  EXPECT_EQ(FormatOnImage(image, start, end, 0xFE, &writes), FORMAT_REFUSED);
  EXPECT_EQ(writes, 0u);
  // Still zero from block 0 to well past where the tables would lie.
  ProcessResult zero = Tool({"cmp", "-n", std::to_string((945 + 1024) * 512), image, "/dev/zero"});
  EXPECT_EQ(zero.status, 0) << zero.error << zero.out;
}

}  // namespace
