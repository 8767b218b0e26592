/*
 * Turns lists of command-line arguments into machine options, then either describes the machine
 * they ask for or builds it, and checks the outcome. Refused lists are judged by the text left in
 * error; accepted ones by the description's fields, by the built machine's adapters and notices,
 * or by the files found on disk. Describing succeeds for images that do not exist, so those tests
 * use made-up paths, while building opens or creates the images and needs a real folder. One test
 * changes XDG_DATA_HOME and HOME, which the whole process shares, and sets them again at its end.
 */
#include "machine/description.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "machine/builder.h"
#include "machine/machine.h"
#include "support/machine_fixture.h"

namespace {

using machine::Family;

// The machine options as the command line gives them.
std::unique_ptr<machine::Machine> build(const std::vector<std::string>& args, std::string& error) {
  return machine::build_machine(cli::parse_machine_options(args), error);
}

// Stops at the description, before an image is touched, so callers may pass paths such as
// /abs/y.img that exist nowhere. d and is_default are results and mean something only when this
// returns true; on false the reason is in error.
bool describe(const std::vector<std::string>& args, machine::MachineDescription& d,
              bool& is_default, std::string& error) {
  return machine::describe_machine(cli::parse_machine_options(args), d, is_default, error);
}

// GoogleTest makes a new fixture object for each test, so tests do not share tm and can reuse
// names such as a.img or new.img.
class MachineOptions : public ::testing::Test {
 protected:
  // The unnamed stream is destroyed at the end of its statement, which flushes and closes the
  // file. The text is therefore on disk before the path is handed to a caller that will read it
  // back.
  std::string file(const std::string& name, const std::string& text) {
    std::string path = tm.dir() + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  // Takes a size in 512-byte blocks, whereas make_image takes bytes: the default of 100 blocks
  // gives a file of 51200 bytes.
  std::string img(const std::string& name, uint64_t blocks = 100) {
    return tm.make_image(name, blocks * 512);
  }

  ztest::TestMachine tm;  // only for its temporary folder
};

// Each row pairs an argument list with words that must appear in the refusal. The machine files
// written first put their fault on a known line, so the expected messages can include the line
// number.
TEST_F(MachineOptions, BadInvocationsAreRefusedWithClearWords) {
  std::string a = img("a.img"), b = img("b.img");
  std::string dir = tm.dir();
  std::string nested =
      file("nested.machine", "# two levels\n--adapter 1:480\n--machine other.machine\n");
  std::string bad_line =
      file("bad.machine", "--adapter 1:480\n\n--adapter 9:480   # no such slot\n");
  // Faults found once every line is read still name their lines.
  std::string no_adapter = file("slot2.machine", "--adapter 1:480\n--disk 2:0:a.img\n");
  // Two different images claim target 0 of slot 1. The later line is blamed and the earlier one is
  // cited, each with its own line number.
  std::string taken =
      file("taken.machine", "--adapter 1:480\n--disk 1:0:a.img\n--disk 1:0:b.img\n");
  // Here the targets differ but the image is the same. The relative a.img is looked up in the
  // folder of the machine file, which is where img() put the real one, so the message can give its
  // full path.
  std::string twice =
      file("twice.machine", "--adapter 1:480\n--disk 1:0:a.img\n--disk 1:1:a.img\n");
  struct Case {
    std::vector<std::string> args;
    // May be just a part of the whole message: several rows leave out the option that the message
    // starts with, or stop after "bad size".
    std::string message;
  };
  // Many rows sit just outside a limit. Target 7 follows the last valid 6, 600001 ms is one too
  // many, and 4294967296 is 2^32, one more than a 32-bit block number holds. For the base port,
  // 0x334 is in range but not a multiple of 8, while 0x800 and 0xA0 are multiples of 8 but lie
  // above and below the range. The vendor has 9 letters and the product 17. In the row of eight
  // images, a is repeated seven times, yet the refusal expected is the one about the count, naming
  // b.
  const std::vector<Case> cases = {
      {{"--adapter", "9:480"}, "--adapter 9:480: the slot must be 1 to 8"},
      {{"--adapter", "0:350"}, "--adapter 0:350: the slot must be 1 to 8"},
      {{"--adapter", "x:350"}, "--adapter x:350: the slot must be 1 to 8"},
      {{"--adapter", "1:490"}, "--adapter 1:490: unknown adapter family \"490\" (480 or 350)"},
      {{"--adapter", "1"}, "--adapter 1: expected SLOT:FAMILY, for example 1:480"},
      {{"--adapter", "1:480", "--adapter", "1:350"},
       "--adapter 1:350: slot 1 already holds an adapter (--adapter 1:480)"},
      {{"--adapter", "1:480,irq=2"},
       "--adapter 1:480,irq=2: interrupt line 2 belongs to the system board (timer, keyboard, cascade); use 3 to 15"},
      {{"--adapter", "1:480,irq=16"}, "--adapter 1:480,irq=16: the interrupt line must be 3 to 15"},
      {{"--adapter", "1:480,irq="}, "--adapter 1:480,irq=: the interrupt line must be 3 to 15"},
      {{"--adapter", "1:480,base=0x330"},
       "--adapter 1:480,base=0x330: base= applies to the 350 family only"},
      {{"--adapter", "1:350,base=0x334"},
       "--adapter 1:350,base=0x334: the base port must be a multiple of 8 from 0x100 to 0x7F8"},
      {{"--adapter", "1:350,base=0x800"},
       "--adapter 1:350,base=0x800: the base port must be a multiple of 8 from 0x100 to 0x7F8"},
      {{"--adapter", "1:350,base=0xA0"},
       "--adapter 1:350,base=0xA0: the base port must be a multiple of 8 from 0x100 to 0x7F8"},
      {{"--adapter", "1:350,base=0x340", "--adapter", "2:350,base=0x340"},
       "--adapter 2:350,base=0x340: base port 0x340 is already used by --adapter 1:350,base=0x340"},
      {{"--adapter", "1:480,fast"},
       "--adapter 1:480,fast: unknown setting \"fast\" (secondary, primary, restart, irq=N, base=0xNNN)"},
      {{"--disk", "1:0:" + a},
       "--disk 1:0:" + a + ": slot 1 holds no adapter (add --adapter 1:480 or :350)"},
      {{"--adapter", "1:480", "--disk", "1:7:" + a},
       "--disk 1:7:" + a + ": the target must be 0 to 6"},
      {{"--adapter", "1:480", "--disk", "9:0:" + a},
       "--disk 9:0:" + a + ": the slot must be 1 to 8"},
      {{"--adapter", "1:480", "--disk", "1:0:"}, "--disk 1:0:: no image path"},
      {{"--adapter", "1:480", "--disk", "1:0"},
       "--disk 1:0: expected SLOT:TARGET:PATH, for example 1:0:disk.img"},
      {{"--adapter", "1:480", "--disk", "1:0:" + a, "--disk", "1:0:" + b},
       "--disk 1:0:" + b + ": target 0 of slot 1 already holds a disk (--disk 1:0:" + a + ")"},
      {{"--adapter", "1:480", "--disk", "1:0:" + a + ",vendor=ABCDEFGHI"},
       "the vendor must be 1 to 8 printable ASCII characters"},
      {{"--adapter", "1:480", "--disk", "1:0:" + a + ",vendor=\xC3\x84"},
       "the vendor must be 1 to 8 printable ASCII characters"},
      {{"--adapter", "1:480", "--disk", "1:0:" + a + ",product=ABCDEFGHIJKLMNOPQ"},
       "the product must be 1 to 16 printable ASCII characters"},
      {{"--adapter", "1:480", "--disk", "1:0:" + a + ",product=X,colour=red"},
       "unknown setting \"colour=red\" (vendor=TEXT, product=TEXT, format=FORMAT, delay=MS[@BLOCK], "
       "ioerror=BLOCK, nopickup[@BLOCK], nointerrupt[@BLOCK])"},
      {{"--adapter", "1:480", "--disk", "1:0:" + a + ",format=qcow3"},
       "--disk 1:0:" + a +
           ",format=qcow3: unknown image format \"qcow3\" (raw, qcow2, vhd, vdi, vmdk)"},
      {{"--format", "iso", a}, "--format iso: unknown image format \"iso\""},
      {{"--format", "qcow2"}, "--format: names no image"},
      {{"--adapter", "1:480", "--disk", "1:0:" + a + ",delay=fast"},
       "delay= takes milliseconds, 0 to 600000, optionally @BLOCK"},
      {{"--adapter", "1:480", "--disk", "1:0:" + a + ",delay=600001"},
       "delay= takes milliseconds, 0 to 600000, optionally @BLOCK"},
      {{"--adapter", "1:480", "--disk", "1:0:" + a + ",delay=10@"},
       "\"delay=10@\": the block must be a number from 0 to 4294967295"},
      {{"--adapter", "1:480", "--disk", "1:0:" + a + ",ioerror=4294967296"},
       "\"ioerror=4294967296\": the block must be a number from 0 to 4294967295"},
      {{"--adapter", "1:480", "--disk", "1:0:" + a + ",nopickup=1"},
       "unknown setting \"nopickup=1\" (nopickup and nointerrupt take only @BLOCK)"},
      {{"--create", "12Q"},
       "--create 12Q: bad size \"12Q\": a whole number of 512-byte blocks up to 2T, for example 512M, 2G or 1048576"},
      {{"--create", "0"}, "--create 0: bad size"},
      {{"--create", "1000"}, "--create 1000: bad size"},
      {{"--create", "3T"}, "--create 3T: bad size"},
      {{"--create", "-1G"}, "--create -1G: bad size"},
      {{"--frobnicate"}, "--frobnicate: unknown option"},
      {{"-x"}, "-x: unknown option"},
      {{"--adapter"}, "--adapter: needs a value"},
      // The first fault in the order given, whether of a value or not.
      {{"--adapter", "9:480", "--frobnicate"}, "--adapter 9:480: the slot must be 1 to 8"},
      {{"--frobnicate", "--adapter", "9:480"}, "--frobnicate: unknown option"},
      {{a, "--adapter", "1:480"},
       a + ": a disk image alone cannot be combined with --adapter; give it with --disk SLOT:TARGET:PATH"},
      {{a, a, a, a, a, a, a, b}, b + ": at most 7 images (targets 0 to 6)"},
      {{"--machine", dir + "/none.machine"},
       "--machine " + dir + "/none.machine: cannot read the machine file"},
      {{"--machine", nested},
       nested + ":3: --machine other.machine: a machine file cannot name another machine file"},
      {{"--machine", bad_line}, bad_line + ":3: --adapter 9:480: the slot must be 1 to 8"},
      {{"--machine", no_adapter},
       no_adapter + ":2: --disk 2:0:a.img: slot 2 holds no adapter (add --adapter 2:480 or :350)"},
      {{"--machine", taken},
       taken + ":3: --disk 1:0:b.img: target 0 of slot 1 already holds a disk (" + taken +
           ":2: --disk 1:0:a.img)"},
      {{"--machine", twice},
       twice + ":3: --disk 1:1:a.img: the image is already used by " + twice +
           ":2: --disk 1:0:a.img (both are " + std::filesystem::canonical(a).string() + ")"},
  };
  for (const Case& c : cases) {
    // Declared inside the loop so that a message from one row cannot satisfy the next.
    std::string error;
    EXPECT_EQ(build(c.args, error), nullptr) << c.message;
    // A substring search lets rows hold partial messages. EXPECT rather than ASSERT keeps the loop
    // going, so one run shows all rows that fail.
    EXPECT_NE(error.find(c.message), std::string::npos)
        << "got: " << error << "\nwanted: " << c.message;
  }
}

// The option syntax is right in these rows; what is refused is the file behind the path, so the
// faults show up only when the machine is built.
TEST_F(MachineOptions, ImageProblemsAreRefusedWithClearWords) {
  std::string a = img("a.img");
  // This size is in bytes: 100 is less than a single 512-byte block, so the image would have no
  // block at all.
  std::string tiny = tm.make_image("tiny.img", 100);
  std::string missing = tm.dir() + "/missing.img";
  // The folders above the file do not exist either. Giving --create makes the image but not its
  // parent folders, so the system's own error text ends up in the message.
  std::string nofolder = tm.dir() + "/no/such/folder.img";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // In the second row the same file is spelled with "/./", so the texts differ and a plain
  // comparison of paths would let it through. Two disks on one image must be caught by the file
  // they lead to, even when they hang on different adapters.
  const std::vector<Case> cases = {
      {{a, a}, a + ": the image is already used by " + a + " (both are " + a + ")"},
      {{"--adapter", "1:480", "--adapter", "2:350", "--disk", "1:0:" + a, "--disk",
        "2:3:" + tm.dir() + "/./a.img"},
       "--disk 2:3:" + tm.dir() + "/./a.img: the image is already used by --disk 1:0:" + a},
      {{missing}, missing + ": no such image (give --create SIZE to create it)"},
      {{"--create", "1M", nofolder},
       nofolder + ": cannot create the image: No such file or directory"},
      {{tm.dir()}, tm.dir() + ": is a directory, not a disk image"},
      {{tiny}, tiny + ": the image is smaller than one 512-byte block"},
      {{"/dev/null"}, "/dev/null: not a disk image (neither a regular file nor a block device)"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(build(c.args, error), nullptr) << c.message;
    EXPECT_NE(error.find(c.message), std::string::npos)
        << "got: " << error << "\nwanted: " << c.message;
  }
}

// The size applies to both images, but the second lies in a folder that does not exist, so the
// build fails as a whole. A refused command must not leave new.img behind, or the next try would
// find an image that nobody finished setting up.
TEST_F(MachineOptions, FailedBuildRemovesTheImagesItCreated) {
  std::string created = tm.dir() + "/new.img";
  std::string error;
  EXPECT_EQ(build({"--create", "1M", created, tm.dir() + "/missing-dir/x.img"}, error), nullptr);
  struct stat st {};
  // stat returns 0 when the file exists, so a non-zero result means that it is gone.
  EXPECT_NE(::stat(created.c_str(), &st), 0);
}

TEST_F(MachineOptions, DescriptionsWithDefaults) {
  // Covers the layout a machine file may have: comments, blank lines, leading spaces, and both
  // "--adapter X" and "--adapter=X". A # after a space starts a comment, but the one inside
  // x#1.img stays in the path, and the space in "DISK 100" stays in the product.
  std::string machine_file = file("lab.machine",
                                  "# lab machine\n"
                                  "--adapter 2:350    # secondary by choice\n"
                                  "--adapter=5:480,secondary,irq=11,restart\n"
                                  "\n"
                                  "   --disk 2:4:disks/x#1.img,vendor=ACME,product=DISK 100\n"
                                  "--create 2G\n");
  machine::MachineDescription d;
  bool is_default = true;
  std::string error;
  // Options beside --machine add to those of the file. The disk for slot 5 is given here while its
  // adapter is declared in the file, so disks can be matched to adapters only after both sources
  // are read.
  std::vector<std::string> args = {"--machine", machine_file, "--adapter", "7:350",
                                   "--disk=5:0:/abs/y.img"};
  ASSERT_TRUE(describe(args, d, is_default, error)) << error;
  EXPECT_FALSE(is_default);
  // An ASSERT, because the references below index into the vector; they stay valid as long as d is
  // not filled again.
  ASSERT_EQ(d.adapters.size(), 3u);
  const machine::AdapterConfig& s2 = d.adapters[0].config;
  const machine::AdapterConfig& s5 = d.adapters[1].config;
  const machine::AdapterConfig& s7 = d.adapters[2].config;
  EXPECT_EQ(s2.slot, 2);
  EXPECT_EQ(s2.family, Family::v350);
  // The word "secondary" stands only in the comment of that line, so it has no effect and the
  // default remains.
  EXPECT_TRUE(s2.primary);
  EXPECT_EQ(s2.irq, 10);  // 11 was taken explicitly by slot 5
  EXPECT_EQ(s2.base_port, 0x330);
  EXPECT_FALSE(s2.restart_needed);
  EXPECT_EQ(s5.family, Family::v480);
  EXPECT_FALSE(s5.primary);
  EXPECT_EQ(s5.irq, 11);
  EXPECT_TRUE(s5.restart_needed);
  // A base port belongs to the 350 family alone, so this adapter carries 0.
  EXPECT_EQ(s5.base_port, 0);
  EXPECT_EQ(s7.irq, 12);
  // Slot 2 already has 0x330, and base ports are multiples of 8, so the next is 0x330 + 8 = 0x338.
  EXPECT_EQ(s7.base_port, 0x338);
  ASSERT_EQ(d.adapters[0].disks.size(), 1u);
  EXPECT_EQ(d.adapters[0].disks[0].target, 4);
  EXPECT_EQ(d.adapters[0].disks[0].path, tm.dir() + "/disks/x#1.img");  // relative to the file
  EXPECT_EQ(d.adapters[0].disks[0].vendor, "ACME");
  EXPECT_EQ(d.adapters[0].disks[0].product, "DISK 100");
  // An absolute path is kept as given; it is not joined to a folder.
  EXPECT_EQ(d.adapters[1].disks[0].path, "/abs/y.img");
  // 2G means 2 × 2^30 bytes. The size is held once for the whole description, not per disk.
  EXPECT_EQ(d.create_bytes, std::optional<uint64_t>(uint64_t{2} << 30));
}

// Faults are kept in the order given, with other settings such as vendor= allowed between them.
// Repeating delay= adds a second fault and does not replace the first, which is why five entries
// are expected.
TEST_F(MachineOptions, DiskFaultSettings) {
  using Kind = machine::DiskFault::Kind;
  machine::MachineDescription d;
  bool is_default = true;
  std::string error;
  // A comma that starts no setting belongs to the path.
  std::vector<std::string> args = {
      "--adapter", "1:480", "--disk",
      "1:0:a,b.img,delay=3500@0,ioerror=4294967295,vendor=ACME,nopickup,nointerrupt@12,delay=0"};
  ASSERT_TRUE(describe(args, d, is_default, error)) << error;
  const machine::DiskDescription& disk = d.adapters[0].disks[0];
  EXPECT_EQ(disk.path, "a,b.img");
  EXPECT_EQ(disk.vendor, "ACME");
  // An empty block means that no @BLOCK was given, which differs from block 0: delay=3500@0 must
  // yield 0u, and the last delay=0 must yield nullopt. 4294967295 is the highest block accepted.
  // Kinds without a duration have 0 ms.
  const struct {
    Kind kind;
    uint32_t ms;
    std::optional<uint32_t> block;
  } want[] = {{Kind::execution_time, 3500, 0u},
              {Kind::io_error, 0, 4294967295u},
              {Kind::no_pickup, 0, std::nullopt},
              {Kind::no_interrupt, 0, 12u},
              {Kind::execution_time, 0, std::nullopt}};
  // Checked with ASSERT so that the loop cannot index past the end of disk.faults.
  ASSERT_EQ(disk.faults.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(disk.faults[i].kind, want[i].kind) << i;
    EXPECT_EQ(disk.faults[i].milliseconds, want[i].ms) << i;
    EXPECT_EQ(disk.faults[i].block, want[i].block) << i;
  }
}

// With no adapter named, images are given targets in order on an adapter made for them in slot 1.
// The "--" ends the options; without it, --odd-name.img would be refused as an unknown option.
TEST_F(MachineOptions, BareImagesGoToTheSlotOneAdapter) {
  machine::MachineDescription d;
  bool is_default = true;
  std::string error;
  std::vector<std::string> args = {"a.img", "--", "--odd-name.img"};
  ASSERT_TRUE(describe(args, d, is_default, error)) << error;
  ASSERT_EQ(d.adapters.size(), 1u);
  EXPECT_EQ(d.adapters[0].config.slot, 1);
  EXPECT_EQ(d.adapters[0].config.family, Family::v480);
  EXPECT_TRUE(d.adapters[0].config.primary);
  EXPECT_EQ(d.adapters[0].config.irq, 11);
  ASSERT_EQ(d.adapters[0].disks.size(), 2u);
  EXPECT_EQ(d.adapters[0].disks[1].target, 1);
  EXPECT_EQ(d.adapters[0].disks[1].path, "--odd-name.img");

  // No arguments at all is a valid request and selects the default machine; is_default tells the
  // caller so.
  ASSERT_TRUE(describe({}, d, is_default, error)) << error;
  EXPECT_TRUE(is_default);
  // A size with no image to give it to is not silently dropped.
  EXPECT_FALSE(describe({"--create", "1G"}, d, is_default, error));
  // rfind with position 0 can match only at the start, so this demands that the message begins
  // with these words.
  EXPECT_EQ(error.rfind("--create: names no image to create", 0), 0u) << error;
}

// An empty optional stands for a refused text, so accepted and refused sizes share one table.
TEST_F(MachineOptions, Sizes) {
  struct Case {
    const char* text;
    std::optional<uint64_t> bytes;
  };
  // Suffixes are powers of 1024 in either case, and GB means the same as GiB. 2T is the largest
  // size accepted; 2049G is 1 GiB more. 511 and 1000 are refused because they are not whole blocks
  // (1000 = 512 + 488). The last number has 23 digits and does not fit in 64 bits, so it must be
  // refused and not wrap round to some smaller size.
  const Case cases[] = {
      {"512", 512},
      {"1048576", 1048576},
      {"1K", 1024},
      {"512M", uint64_t{512} << 20},
      {"2g", uint64_t{2} << 30},
      {"2GiB", uint64_t{2} << 30},
      {"1GB", uint64_t{1} << 30},
      {"2T", uint64_t{2} << 40},
      {"2049G", std::nullopt},
      {"3T", std::nullopt},
      {"0", std::nullopt},
      {"511", std::nullopt},
      {"1000", std::nullopt},
      {"", std::nullopt},
      {"G", std::nullopt},
      {"1.5G", std::nullopt},
      {"1X", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(machine::parse_size(c.text), c.bytes) << c.text;
}

TEST_F(MachineOptions, MissingImagesAreCreatedSparseWithCreate) {
  std::string path = tm.dir() + "/new.img";
  std::string error;
  auto m = build({"--create", "1G", path}, error);
  ASSERT_NE(m, nullptr) << error;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The file has its full length of 1073741824 bytes from the start.
  EXPECT_EQ(st.st_size, off_t{1} << 30);
  // st_blocks counts the 512-byte units really allocated, so less than 1 MiB of disk space may be
  // in use for an image of 1 GiB.
  EXPECT_LT(st.st_blocks * 512, 1 << 20);  // sparse
  ASSERT_EQ(m->notices().size(), 1u);
  EXPECT_EQ(m->notices()[0], path + ": created, 1 GiB (sparse)");
  ASSERT_NE(m->adapter(1), nullptr);
  EXPECT_NE(m->adapter(1)->target(0), nullptr);
}

// The documented most, from below: seven images are the targets 0 to 6 of
// the adapter in slot 1 (eight are refused above).
TEST_F(MachineOptions, SevenImagesAreTargetsZeroToSix) {
  std::vector<std::string> images;
  // Each image needs its own file, since the same image given twice is refused.
  for (int t = 0; t < 7; ++t) images.push_back(img("t" + std::to_string(t) + ".img"));
  std::string error;
  auto m = build(images, error);
  ASSERT_NE(m, nullptr) << error;
  ASSERT_NE(m->adapter(1), nullptr);
  for (int t = 0; t < 7; ++t) EXPECT_NE(m->adapter(1)->target(t), nullptr) << t;
}

TEST_F(MachineOptions, NoticesForOddImages) {
  // 100 × 512 + 3 = 51203 bytes, which leaves 3 bytes after the last whole block. That earns a
  // notice, not a refusal.
  std::string odd = tm.make_image("odd.img", 100 * 512 + 3);
  std::string error;
  auto m = build({odd}, error);
  ASSERT_NE(m, nullptr) << error;
  ASSERT_EQ(m->notices().size(), 1u);
  EXPECT_EQ(
      m->notices()[0],
      odd + ": the size is not a whole number of 512-byte blocks; the last 3 bytes are not used");
}

// Points XDG_DATA_HOME into the temporary folder first, so that the default images, 1 GiB and 2
// GiB long, are not created in the user's own data folder.
TEST_F(MachineOptions, DefaultMachineInTheDataFolder) {
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied at once, because a later setenv may overwrite or release the text that getenv pointed
  // to. After that, old serves only to tell whether the variable was set.
  std::string saved = old ? old : "";
  std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("XDG_DATA_HOME", (tm.dir() + "/data").c_str(), 1);
  std::string folder = tm.dir() + "/data/zurar";
  EXPECT_EQ(machine::default_image_folder(), folder);
  {
    // The inner scope destroys this machine before the second build opens the same images; an
    // image still held open would be refused as in use.
    std::string error;
    auto m = build({}, error);
    ASSERT_NE(m, nullptr) << error;
    ASSERT_NE(m->adapter(1), nullptr);
    ASSERT_NE(m->adapter(2), nullptr);
    EXPECT_EQ(m->adapter(1)->config().family, Family::v480);
    EXPECT_TRUE(m->adapter(1)->config().primary);
    EXPECT_EQ(m->adapter(1)->config().irq, 11);
    EXPECT_EQ(m->adapter(2)->config().family, Family::v350);
    EXPECT_FALSE(m->adapter(2)->config().primary);
    EXPECT_EQ(m->adapter(2)->config().irq, 10);
    EXPECT_EQ(m->adapter(2)->config().base_port, 0x330);
    for (int s = 3; s <= 8; ++s) EXPECT_EQ(m->adapter(s), nullptr);
    // One notice for each of the two images created.
    EXPECT_EQ(m->notices().size(), 2u);
  }
  struct stat st {};
  ASSERT_EQ(::stat((folder + "/slot1-target0.img").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, off_t{1} << 30);
  ASSERT_EQ(::stat((folder + "/slot2-target0.img").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, off_t{2} << 30);
  {
    std::string error;
    auto again = build({}, error);  // the images are there now
    ASSERT_NE(again, nullptr) << error;
    // Images that already exist are opened as they are, so there is nothing to announce.
    EXPECT_TRUE(again->notices().empty());
  }
  ::setenv("XDG_DATA_HOME", "relative/path", 1);  // not absolute: ignored
  ::setenv("HOME", (tm.dir() + "/home").c_str(), 1);
  EXPECT_EQ(machine::default_image_folder(), tm.dir() + "/home/.local/share/zurar");
  ::setenv("HOME", saved_home.c_str(), 1);
  // A variable that was not set must be removed again, since an empty value is not the same as no
  // value.
  if (old)
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
