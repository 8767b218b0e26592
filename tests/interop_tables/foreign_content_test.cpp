// Disks that other tools made and that libblkid names, wherever it looks:
// another kind of partition table (parted's Sun, SGI and Atari labels), a
// volume whose signatures lie past the first mebibyte (UDF with 4 KiB
// blocks, VMFS), RAID metadata at the end (DDF, DRBD on an image that is
// not a whole number of blocks), and a whole-disk NTFS whose boot code
// reads as entries past the disk's end. A look (--list, --json) and a
// creation attempt from a key script leave every byte as it was; and a
// logical partition that its EBR places outside the extended partition
// (sfdisk still lists it) is listed and kept clear of a new partition, as
// is an EBR there, in a chain that loops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/paths.h"
#include "support/run_process.h"

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

// A tool's argv; "IMAGE" stands for the image's path. A tool that is
// missing fails the test (scripts/setup installs every one).
using Command = std::vector<std::string>;

struct Made {
  const char* name;
  uint64_t bytes;
  std::vector<Command> commands;
  const char* listed;  // the --list line naming it
  const char* kind;    // --json's content kind
  const char* type;    // --json's content type
  const char* blkid;   // what blkid -p says of the image, before and after
};

void PrintTo(const Made& c, std::ostream* os) { *os << c.name; }

// Python writing bytes into the image: "OFFSET:HEX" arguments after it; a
// negative offset counts from the end.
Command Poke(std::vector<std::string> pokes) {
  Command c = {"python3", "-c",
               "import sys, os\n"
               "with open(sys.argv[1], 'r+b') as f:\n"
               "    size = os.fstat(f.fileno()).st_size\n"
               "    for p in sys.argv[2:]:\n"
               "        at, data = p.split(':')\n"
               "        at = int(at, 0)\n"
               "        f.seek(at if at >= 0 else size + at)\n"
               "        f.write(bytes.fromhex(data))\n",
               "IMAGE"};
  c.insert(c.end(), pokes.begin(), pokes.end());
  return c;
}

// A DDF anchor in the last block naming its primary header 32 MiB before
// the end (where mdadm keeps its metadata), and that header: libblkid takes
// the disk for a DDF member only when both are there. Hand-made: mdadm
// needs the kernel's md driver to write one.
std::string DdfHeader(const std::string& primary_lba_hex, const std::string& type) {
  std::string h = "de11de11" + std::string(8, '0') + "4c696e75782d4d44" + std::string(32, '0') +
                  "30322e30302e3030";  // GUID "Linux-MD...", revision "02.00.00"
  h += std::string(2 * (96 - 40), '0') + primary_lba_hex + "ffffffffffffffff" + type;
  return h;
}

const Made kMade[] = {
    {"sun_label",
     64 * kMiB,
     {{"parted", "-s", "IMAGE", "mklabel", "sun", "mkpart", "ext2", "1MiB", "20MiB"}},
     "    sun partition table; the table is read-only",
     "table",
     "sun",
     "PTTYPE=sun"},
    {"sgi_label",
     64 * kMiB,
     {{"parted", "-s", "IMAGE", "mklabel", "dvh", "mkpart", "primary", "ext2", "4MiB", "20MiB"}},
     "    sgi partition table; the table is read-only",
     "table",
     "sgi",
     "PTTYPE=sgi"},
    {"atari_label",
     64 * kMiB,
     {{"parted", "-s", "IMAGE", "mklabel", "atari", "mkpart", "primary", "ext2", "1MiB", "20MiB"}},
     "    atari partition table; the table is read-only",
     "table",
     "atari",
     "PTTYPE=atari"},
    // Its anchor is block 256 of 4 KiB: at 1 MiB.
    {"udf_4k_blocks",
     64 * kMiB,
     {{"mkudffs", "--blocksize=4096", "IMAGE"}},
     "    whole-disk data: udf (filesystem); the table is read-only",
     "signature",
     "udf",
     "TYPE=udf"},
    // The volume's magic at 1 MiB, the file system's at 2 MiB.
    {"vmfs",
     64 * kMiB,
     {Poke(
         {"0x100000:0dd001c0", "0x100082:11111111111111111111111111111111", "0x200000:5ef1ab2f"})},
     "    whole-disk data: VMFS_volume_member (raid); the table is read-only",
     "signature",
     "VMFS_volume_member",
     "TYPE=VMFS_volume_member"},
    {"ddf",
     64 * kMiB,
     {Poke({"-512:" + DdfHeader("0000000000010000", "00"),
            "0x2000000:" + DdfHeader("0000000000010000", "01")})},
     "    whole-disk data: ddf_raid_member (raid); the table is read-only",
     "signature",
     "ddf_raid_member",
     "TYPE=ddf_raid_member"},
    // 300 bytes past the last whole block, which the disk does not have.
    // drbdmeta keeps the last size it saw for a minor in /var/lib/drbd and
    // checks a new image against it: a private, empty folder keeps runs
    // of other images (and tests running at the same time) out of it.
    {"drbd_past_whole_blocks",
     64 * kMiB + 300,
     {{"unshare", "--mount", "--propagation", "private", "sh", "-c",
       "mkdir -p /var/lib/drbd && mount -t tmpfs tmpfs /var/lib/drbd && "
       "exec drbdmeta --force 0 v08 \"$0\" internal create-md",
       "IMAGE"}},
     "    whole-disk data: drbd (raid); the table is read-only",
     "signature",
     "drbd",
     "TYPE=drbd"},
    // The boot code at 0x1BE reads as two entries far past the disk's end
    // (and leaves two slots free for a new partition).
    {"ntfs_whole_disk",
     64 * kMiB,
     {{"mkntfs", "-F", "-q", "-Q", "IMAGE"},
      Poke({"446:8a160e00b408cd137305b9ffff8af1660fb6c640660fb6d180e23ff7e286cdc0"})},
     "    whole-disk data: ntfs (filesystem); the table is read-only",
     "signature",
     "ntfs",
     "TYPE=ntfs"},
};

void RunTool(Command argv, const std::string& image) {
  for (std::string& a : argv)
    if (a == "IMAGE") a = image;
  const std::string program = argv.front();
  argv.erase(argv.begin());
  const ztest::ProcessResult r = ztest::run_process(program, argv);
  ASSERT_EQ(r.status, 0) << program << ": " << r.error << r.out << r.err;
}

std::string MakeImage(const ztest::TempDir& dir, const std::string& name, uint64_t bytes) {
  return ztest::make_image(dir.file(name + ".img"), bytes);
}

// blkid's low-level probe of the image as a disk of its whole blocks (a
// loop device's view): its TYPE or PTTYPE line.
std::string Blkid(const std::string& image, uint64_t bytes) {
  const ztest::ProcessResult r = ztest::run_process(
      "blkid", {"-p", "-S", std::to_string(bytes / 512 * 512), "-o", "export", image});
  for (const std::string& line : ztest::lines_of(r.out))
    if (line.rfind("TYPE=", 0) == 0 || line.rfind("PTTYPE=", 0) == 0) return line;
  return "nothing: " + r.err;
}

// A value of the first disk of a --json listing, read by Python's JSON
// reader (so the document must be valid).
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

// Into the disk, an attempt to create a ZIDAZUR partition with the offered
// range, and out: on an editable list it creates one, also when the
// notice was not there to take the first Esc; on a read-only list every
// key but Esc meets a notice or a refusal.
const char kCreateAttempt[] =
    "Enter Enter Ins \"s\" Enter Enter Enter Esc\n"
    "Ins \"s\" Enter Enter Enter Esc\n"
    "Esc Esc Esc \"y\"\n";

class MadeElsewhere : public ::testing::TestWithParam<Made> {
 protected:
  ztest::TempDir dir;
};

TEST_P(MadeElsewhere, ALookAndACreationAttemptChangeNoByte) {
  const Made& c = GetParam();
  const std::string image = MakeImage(dir, c.name, c.bytes);
  for (const Command& command : c.commands) ASSERT_NO_FATAL_FAILURE(RunTool(command, image));
  ASSERT_EQ(Blkid(image, c.bytes), c.blkid);
  const std::string before = ztest::read_file(image);

  const ztest::ProcessResult text = ztest::run_process(ztest::kZurarBinary, {"--list", image});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find(std::string(c.listed) + "\n"), std::string::npos) << text.out;
  const ztest::ProcessResult json =
      ztest::run_process(ztest::kZurarBinary, {"--list", "--json", image});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(DiskJson(dir, json.out, "['content']['kind']"), c.kind) << json.out;
  EXPECT_EQ(DiskJson(dir, json.out, "['content']['type']"), c.type);
  EXPECT_TRUE(ztest::read_file(image) == before) << "a look changed the image";

  const ztest::ProcessResult run = ztest::run_process(
      ztest::kZurarBinary,
      {"--keys", dir.write("create.keys", kCreateAttempt), "--screen", dir.file("screen"), image});
  EXPECT_EQ(run.status, 0) << "the run should end without a change\n"
                           << run.err << ztest::read_file(dir.file("screen"));
  EXPECT_TRUE(ztest::read_file(image) == before) << "a creation attempt changed the image";
  EXPECT_EQ(Blkid(image, c.bytes), c.blkid);
}

INSTANTIATE_TEST_SUITE_P(Tools, MadeElsewhere, ::testing::ValuesIn(kMade),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a logical partition outside its extended partition ----------------------------
// sfdisk makes a primary (blocks 2048 to 22527, cylinders 2 to 23), an
// extended partition (22528 to 63487, cylinders 23 to 67) and a logical
// one in it; the EBR's entry is then changed to place the logical
// partition at blocks 100000 to 108191 (cylinders 105 to 114), outside the
// extended one, where sfdisk and fdisk still list it.
TEST(LogicalOutsideExtended, IsListedAndKeptClearOfANewPartition) {
  ztest::TempDir dir;
  const std::string image = MakeImage(dir, "ebr", 64 * kMiB);
  const ztest::ProcessResult made = ztest::run_process(
      "sh", {"-c",
             "printf 'label: dos\\nstart=2048, size=20480, type=83\\n"
             "start=22528, size=40960, type=5\\nstart=24576, size=8192, type=83\\n' | "
             "sfdisk -q \"$1\"",
             "sh", image});
  ASSERT_EQ(made.status, 0) << made.err;
  // The EBR at block 22528: its first entry's start (relative to the EBR).
  ASSERT_NO_FATAL_FAILURE(RunTool(Poke({std::to_string(22528 * 512 + 446 + 8) + ":a02e0100"}),
                                  image));  // 77472 = 100000 - 22528
  const std::string dumped = "start=      100000, size=        8192, type=83";
  ASSERT_NE(ztest::run_process("sfdisk", {"--dump", image}).out.find(dumped), std::string::npos);

  const ztest::ProcessResult text = ztest::run_process(ztest::kZurarBinary, {"--list", image});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("    logical partitions: 1\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("       5       100000       108191   105-114\n"), std::string::npos)
      << text.out;
  const ztest::ProcessResult json =
      ztest::run_process(ztest::kZurarBinary, {"--list", "--json", image});
  EXPECT_EQ(DiskJson(dir, json.out, "['logical']"),
            "[{'number': 5, 'lba_first': 100000, 'lba_last': 108191}]")
      << json.out;
  EXPECT_EQ(DiskJson(dir, json.out, "['content']"), "None");

  // A layout that asks for cylinders 68 to 137 is refused, naming why.
  const std::string before = ztest::read_file(image);
  const std::string layout =
      dir.write("over.layout",
                "family=480 cylinders=138\n"
                "slot=0 type=0x83 lba_start=2048 lba_length=20480 keep\n"
                "slot=1 type=0x05 lba_start=22528 lba_length=40960 keep\n"
                "slot=2 type=ZIDAZUR start=68 end=137 active=no format=none\n");
  ztest::ProcessOptions state;
  state.env = {"XDG_STATE_HOME=" + dir.file("state")};
  const ztest::ProcessResult apply =
      ztest::run_process(ztest::kZurarBinary, {"--apply", layout, image}, state);
  EXPECT_EQ(apply.status, 5) << apply.out << apply.err;
  EXPECT_NE((apply.out + apply.err).find("meet a GPT or logical partition of the disk"),
            std::string::npos)
      << apply.out << apply.err;
  EXPECT_TRUE(ztest::read_file(image) == before) << "the refused apply changed the image";

  // The offered range is the largest free run: cylinders 68 to 104, not 68
  // to the disk's end over the logical partition.
  const ztest::ProcessResult run = ztest::run_process(
      ztest::kZurarBinary, {"--keys",
                            dir.write("create.keys",
                                      "Enter Enter Ins \"s\" Enter Enter Enter Esc Esc\n"
                                      "Esc Esc \"y\"\n"),
                            "--screen", dir.file("screen"), image});
  EXPECT_EQ(run.status, 2) << "the REBOOT notice after a change\n"
                           << run.err << ztest::read_file(dir.file("screen"));
  const std::string after = ztest::run_process("sfdisk", {"--dump", image}).out;
  EXPECT_NE(after.find(dumped), std::string::npos) << after;
  EXPECT_NE(after.find("start=       64260, size=       34965, type=fe"), std::string::npos)
      << after;
}

// ---- an EBR outside its extended partition, in a chain that loops -----------------
// As above, with two logical partitions; the first EBR's link is changed to
// a second EBR written at block 100000 (cylinder 105), outside the extended
// partition, that places logical partition 6 at blocks 102048 to 110239
// (cylinders 107 to 116) and links back to itself. fdisk lists partition 6
// again and again; the chain ends where it loops, and the EBR's own block
// is as occupied as the partition it describes.
TEST(LogicalOutsideExtended, AnEbrOutsideAndAChainThatLoopsAreKept) {
  ztest::TempDir dir;
  const std::string image = MakeImage(dir, "ebrloop", 64 * kMiB);
  const ztest::ProcessResult made = ztest::run_process(
      "sh", {"-c",
             "printf 'label: dos\\nstart=2048, size=20480, type=83\\n"
             "start=22528, size=40960, type=5\\nstart=24576, size=8192, type=83\\n"
             "start=34816, size=8192, type=83\\n' | sfdisk -q \"$1\"",
             "sh", image});
  ASSERT_EQ(made.status, 0) << made.err;
  const uint64_t ebr = 100000 * 512;
  ASSERT_NO_FATAL_FAILURE(
      RunTool(Poke({std::to_string(22528 * 512 + 462 + 8) + ":a02e0100",  // 77472 = 100000 - 22528
                    std::to_string(ebr + 446) + ":0000000083000000" + "0008000000200000",
                    std::to_string(ebr + 462) + ":0000000005000000" + "a02e010001000000",
                    std::to_string(ebr + 510) + ":55aa"}),
              image));
  const std::string sixth = "start=      102048, size=        8192, type=83";
  ASSERT_NE(ztest::run_process("sfdisk", {"--dump", image}).out.find(sixth), std::string::npos);

  const ztest::ProcessResult text = ztest::run_process(ztest::kZurarBinary, {"--list", image});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("    logical partitions: 2\n"
                          "    part  first block   last block  cylinders\n"
                          "       5        24576        32767    26-34\n"
                          "       6       102048       110239   107-116\n"),
            std::string::npos)
      << text.out;

  ztest::ProcessOptions state;
  state.env = {"XDG_STATE_HOME=" + dir.file("state")};
  const auto apply = [&](const char* name, int end) {
    const std::string layout = dir.write(name,
                                         "family=480 cylinders=138\n"
                                         "slot=0 type=0x83 lba_start=2048 lba_length=20480 keep\n"
                                         "slot=1 type=0x05 lba_start=22528 lba_length=40960 keep\n"
                                         "slot=2 type=ZIDAZUR start=68 end=" +
                                             std::to_string(end) + " active=no format=FAT16\n");
    return ztest::run_process(ztest::kZurarBinary, {"--apply", layout, image}, state);
  };
  const std::string before = ztest::read_file(image);
  const ztest::ProcessResult over = apply("over.layout", 106);
  EXPECT_EQ(over.status, 5) << over.out << over.err;
  EXPECT_NE(over.out.find("cylinders 68 to 106 meet a GPT or logical partition of the disk"),
            std::string::npos)
      << over.out;
  EXPECT_TRUE(ztest::read_file(image) == before) << "the refused apply changed the image";
  const ztest::ProcessResult clear = apply("clear.layout", 104);
  EXPECT_EQ(clear.status, 0) << clear.out << clear.err;
  EXPECT_NE(ztest::run_process("sfdisk", {"--dump", image}).out.find(sixth), std::string::npos);
}

}  // namespace
