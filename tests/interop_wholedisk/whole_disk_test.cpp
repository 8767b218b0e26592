// Disks made whole by the tools users make them with (mkfs.ext4, mkfs.xfs,
// cryptsetup, mkswap on the whole image; sgdisk for a hybrid MBR): the
// list opens read-only naming what is there, leaving it writes nothing,
// and --list and --json name it; on the hybrid MBR no offered range lies
// over a GPT partition and formatting over one is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/partition_table.h"
#include "support/app_journey.h"
#include "support/create_journeys.h"
#include "support/disk_signatures.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/run_process.h"

namespace {

using ztest::Block;

constexpr uint64_t kMiB = 1024 * 1024;

struct Made {
  const char* name;
  uint64_t bytes;
  std::vector<std::vector<std::string>> commands;  // "IMAGE" stands for the image's path
  const char* type;                                // as libblkid names it
  const char* usage;
};

void PrintTo(const Made& c, std::ostream* os) { *os << c.name; }

const Made kMade[] = {
    {"ext4", 64 * kMiB, {{"mkfs.ext4", "-q", "-F", "IMAGE"}}, "ext4", "filesystem"},
    {"xfs", 320 * kMiB, {{"mkfs.xfs", "-q", "-f", "IMAGE"}}, "xfs", "filesystem"},
    {"luks2",
     32 * kMiB,
     {{"cryptsetup", "luksFormat", "-q", "--type", "luks2", "--pbkdf", "pbkdf2",
       "--pbkdf-force-iterations", "1000", "--key-file", "KEY", "IMAGE"}},
     "crypto_LUKS",
     "crypto"},
    {"luks1",
     32 * kMiB,
     {{"cryptsetup", "luksFormat", "-q", "--type", "luks1", "--pbkdf-force-iterations", "1000",
       "--key-file", "KEY", "IMAGE"}},
     "crypto_LUKS",
     "crypto"},
    {"swap", 16 * kMiB, {{"mkswap", "IMAGE"}}, "swap", "other"},
    // Block 0 carries 0x55AA in both: a volume's boot sector, and a stray
    // signature over a file system that leaves block 0 alone.
    {"vfat", 64 * kMiB, {{"mkfs.fat", "-I", "IMAGE"}}, "vfat", "filesystem"},
    {"ext4_under_a_signed_block_0",
     64 * kMiB,
     {{"mkfs.ext4", "-q", "-F", "IMAGE"},
      {"python3", "-c",
       "import sys\nwith open(sys.argv[1], 'r+b') as f:\n    f.seek(510)\n    f.write(b'\\x55\\xaa')",
       "IMAGE"}},
     "ext4",
     "filesystem"},
};

// Runs a tool over the image; "IMAGE" and "KEY" in its arguments are replaced.
void RunTool(std::vector<std::string> argv, const std::string& image, const std::string& key) {
  for (std::string& a : argv) {
    if (a == "IMAGE") a = image;
    if (a == "KEY") a = key;
  }
  const std::string program = argv.front();
  argv.erase(argv.begin());
  const ztest::ProcessResult r = ztest::run_process(program, argv);
  ASSERT_EQ(r.status, 0) << program << ": " << r.error << r.out << r.err;
}

// A value of the first disk of a --json listing, through Python's own JSON
// reader (so the document must be valid): `path` is the Python expression
// after the disk, such as ['content']['type'].
std::string DiskJson(const ztest::TempDir& dir, const std::string& json, const std::string& path) {
  const std::string file = dir.write("list.json", json);
  const ztest::ProcessResult r = ztest::run_process(
      "python3", {"-c",
                  "import json, sys\nd = json.load(open(sys.argv[1]))['adapters'][0]['disks'][0]\n"
                  "print(d" +
                      path + ")",
                  file});
  return r.status == 0 ? r.out.substr(0, r.out.find('\n')) : "error: " + r.err;
}

class MadeWhole : public ztest::Journey, public ::testing::WithParamInterface<Made> {
 protected:
  ztest::TempDir dir;
};

TEST_P(MadeWhole, KeepsBlockZeroAndSaysWhatIsThere) {
  const Made& c = GetParam();
  const std::string image = m.make_image(std::string(c.name) + ".img", c.bytes);
  const std::string key = dir.write("key", "not a secret");
  for (const auto& command : c.commands) ASSERT_NO_FATAL_FAILURE(RunTool(command, image, key));
  const std::string before = ztest::read_file(image);

  m.add_adapter(1, machine::Family::v480);
  m.add_disk_file(1, 0, image);
  open_editor();
  const std::string finding = std::string(c.type) + " (" + c.usage + ")";
  EXPECT_EQ(cp437(12, 23, 35), "          Disk Holds Data          ") << h->screen_text();
  EXPECT_NE(h->row_cp437(13).find(finding), std::string::npos) << h->screen_text();
  keys("Esc");
  EXPECT_TRUE(list_lines().empty());
  keys("Esc");
  EXPECT_EQ(quit_from_disk_menu(), 0);
  h.reset();
  EXPECT_TRUE(m.writes(1, 0).empty());
  EXPECT_TRUE(ztest::read_file(image) == before) << "the image changed";

  m.remove_target(1, 0);  // gives the image back for the listing
  const ztest::ProcessResult text = ztest::run_process(ztest::kZurarBinary, {"--list", image});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("whole-disk data: " + finding + "; the table is read-only"),
            std::string::npos)
      << text.out;
  const ztest::ProcessResult json =
      ztest::run_process(ztest::kZurarBinary, {"--list", "--json", image});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(DiskJson(dir, json.out, "['content']['kind']"), "signature") << json.out;
  EXPECT_EQ(DiskJson(dir, json.out, "['content']['type']"), c.type);
  EXPECT_EQ(DiskJson(dir, json.out, "['content']['usage']"), c.usage);
  EXPECT_EQ(DiskJson(dir, json.out, "['gpt']"), "None");
}

INSTANTIATE_TEST_SUITE_P(Tools, MadeWhole, ::testing::ValuesIn(kMade),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the tests' own GPT fixtures, as sgdisk reads them --------------------------------
// The GPT the unit tests build byte by byte (both headers, both CRCs) is
// one sgdisk finds sound and reads the partitions of: a fault in the
// fixture builder, or in the checksum it signs with, shows here.
TEST(GptFixture, SgdiskFindsItSoundWithItsPartitions) {
  ztest::TempDir dir;
  const uint64_t blocks = 64 * kMiB / 512;
  const std::string image = dir.file("gpt.img");
  std::ofstream(image, std::ios::binary).close();
  std::filesystem::resize_file(image, 64 * kMiB);
  const std::vector<ztest::GptPart> parts = {{2048, 18431, "boot"}, {18432, 34815, "root"}};
  ztest::Blocks b = ztest::gpt_blocks(blocks, ztest::GptLayout{parts});
  b[0] = ztest::hybrid_block0(blocks - 1 > 0xFFFFFFFF ? 0xFFFFFFFF : blocks - 1, {});
  ASSERT_TRUE(ztest::write_blocks(image, b));
  const ztest::ProcessResult v = ztest::run_process("sgdisk", {"-v", image});
  EXPECT_EQ(v.status, 0) << v.error << v.out << v.err;
  EXPECT_NE(v.out.find("No problems found"), std::string::npos) << v.out << v.err;
  // (sgdisk verifies an empty table of its own when it finds none.)
  for (const char* bad : {"Creating new GPT entries", "corrupt", "Warning"})
    EXPECT_EQ(v.out.find(bad), std::string::npos) << bad << "\n" << v.out;
  const ztest::ProcessResult p = ztest::run_process("sgdisk", {"-p", image});
  EXPECT_EQ(p.status, 0) << p.error << p.out << p.err;
  for (const char* line :
       {"   1            2048           18431", "   2           18432           34815"})
    EXPECT_NE(p.out.find(line), std::string::npos) << line << "\n" << p.out;
}

// ---- a hybrid MBR made by sgdisk ----------------------------------------------------
// Three GPT partitions of 8 MiB from block 2048; block 0 holds an 0xEE entry
// over blocks 1 to 2047 and copies of partitions one and two. Partition
// three (blocks 34816 to 51199, cylinders 36 to 54) only the GPT names.
class SgdiskHybrid : public ztest::Journey {
 protected:
  void SetUp() override {
    image = m.make_image("hybrid.img", 64 * kMiB);
    ASSERT_NO_FATAL_FAILURE(
        RunTool({"sgdisk", "-o", "-n", "1:2048:+8M", "-n", "2:0:+8M", "-n", "3:0:+8M", "IMAGE"},
                image, ""));
    ASSERT_NO_FATAL_FAILURE(RunTool({"sgdisk", "-h", "1:2", "IMAGE"}, image, ""));
  }
  void open() {
    m.add_adapter(1, machine::Family::v480);
    m.add_disk_file(1, 0, image);
    open_editor();
  }
  std::string image;
};

TEST_F(SgdiskHybrid, OfferAndFormatKeepOffEveryGptPartition) {
  open();
  ASSERT_EQ(list_lines().size(), 3u) << h->screen_text();
  keys(ztest::kZidazur);
  EXPECT_EQ(cp437(16, 46, 20), "Start Cylinder: 55  ") << h->screen_text();
  keys("Enter Enter Enter");
  ASSERT_EQ(list_lines().size(), 4u) << h->screen_text();
  // The new partition is formatted: it lies over none of the GPT's.
  keys("Esc");
  ASSERT_EQ(cp437(4, 52, 24), "New Partition(s) Created") << h->screen_text();
  keys("Esc");
  EXPECT_EQ(quit_from_disk_menu(), 2);
  h.reset();
  const Block b0 = m.read_block(1, 0, 0);
  PartitionEntry e;
  std::memcpy(&e, b0.data() + 446 + 16 * 3, 16);
  EXPECT_GT(e.StartingSector, 51199u) << "over GPT partition three";

  // sfdisk still reads the GPT with all three partitions.
  m.remove_target(1, 0);
  const ztest::ProcessResult dump = ztest::run_process("sfdisk", {"--dump", image});
  EXPECT_NE(dump.out.find("start=       34816, size=       16384"), std::string::npos)
      << dump.out << dump.err;
  const ztest::ProcessResult json =
      ztest::run_process(ztest::kZurarBinary, {"--list", "--json", image});
  ztest::TempDir dir;
  EXPECT_EQ(DiskJson(dir, json.out, "['gpt']['count']"), "3") << json.out;
  EXPECT_EQ(DiskJson(dir, json.out, "['gpt']['partitions'][2]['lba_first']"), "34816");
  EXPECT_EQ(DiskJson(dir, json.out, "['gpt']['partitions'][2]['lba_last']"), "51199");
  EXPECT_EQ(DiskJson(dir, json.out, "['content']"), "None");
}

TEST_F(SgdiskHybrid, TypedRangeAndFormatOverAGptPartitionAreRefused) {
  // Partition two's copy typed 0x06 (FAT16), as gdisk's hybrid menu lets
  // one choose for a partition a BIOS system should see.
  Block b0;
  const std::string bytes = ztest::read_file(image);
  std::memcpy(b0.data(), bytes.data(), 512);
  b0[446 + 16 * 2 + 4] = 0x06;
  ASSERT_TRUE(ztest::write_blocks(image, {{0, b0}}));
  open();
  keys(ztest::kZidazur);
  keys(ztest::range(40, 50));
  EXPECT_EQ(cp437(13, 26, 24), ztest::kOverlap) << h->screen_text();
  keys("Esc");
  // A copied entry is a GPT partition too: Enter on partition two's copy.
  keys("Down Down Enter");
  EXPECT_EQ(cp437(14, 28, 36), "Partition lies over a GPT partition:") << h->screen_text();
  keys("Esc Esc");
  h.reset();
  for (const ztest::BlockWrite& w : m.writes(1, 0)) EXPECT_EQ(w.lba, 0u);
}

}  // namespace
