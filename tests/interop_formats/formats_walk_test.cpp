// The walk-through on every container format an emulator keeps: the image is
// made by qemu-img, partitioned and formatted headless, and then read by
// tools nobody here wrote, through a raw copy made by qemu-img convert.
#include <gtest/gtest.h>

#include <regex>

#include "interop_formats/format_tools.h"
#include "support/wait_until.h"

namespace {

using namespace ztest::formats;
using ztest::ProcessResult;
using ztest::TempDir;

struct FormatCase {
  const char* name;
  const char* file;
  std::vector<std::string> create;  // qemu-img create options before the file
  const char* listed;               // the format --list names
  // The image names another file (a flat VMDK its extent): it is opened
  // only with its format named.
  bool names_files = false;
};

const FormatCase kFormats[] = {
    {"qcow2", "disk.qcow2", {"-f", "qcow2"}, "qcow2"},
    {"dynamic_vhd", "disk.vhd", {"-f", "vpc", "-o", "subformat=dynamic,force_size=on"}, "vhd"},
    {"fixed_vhd", "disk.vhd", {"-f", "vpc", "-o", "subformat=fixed,force_size=on"}, "vhd"},
    {"vdi", "disk.vdi", {"-f", "vdi"}, "vdi"},
    {"sparse_vmdk", "disk.vmdk", {"-f", "vmdk"}, "vmdk"},
    {"monolithic_flat_vmdk",
     "disk.vmdk",
     {"-f", "vmdk", "-o", "subformat=monolithicFlat"},
     "vmdk",
     true},
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

// The partition lines of a --list, without the image's own line.
std::string table_lines(const std::string& listing) {
  std::string out;
  for (const std::string& line : ztest::lines_of(listing)) {
    if (line.find("0x04 DOS") != std::string::npos ||
        line.find("0xFE ZIDAZUR") != std::string::npos)
      out += line + "\n";
  }
  return out;
}

class EveryFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(EveryFormat, WalkThroughIsReadByOtherToolsAndListedAgain) {
  const FormatCase& c = GetParam();
  TempDir dir;
  const std::string image = dir.file(c.file);
  std::vector<std::string> create = {"create", "-q"};
  create.insert(create.end(), c.create.begin(), c.create.end());
  create.insert(create.end(), {image, "1G"});
  ASSERT_EQ(qemu_img(create).status, 0);
  // A fixed VHD's footer is the container's, never a disk block.
  const bool fixed_vhd = std::string(c.name) == "fixed_vhd";
  const uint64_t file_size = static_cast<uint64_t>(stat_of(image).st_size);
  const std::string footer = fixed_vhd ? bytes_at(image, file_size - 512, 512) : "";

  // What the program is given for the image.
  std::vector<std::string> named = {image};
  if (c.names_files) named.insert(named.begin(), {"--format", c.listed});
  ProcessResult run = walk(dir, named);
  ASSERT_EQ(run.status, kRebootStatus) << run.err;

  const int check = qemu_check(image);
  EXPECT_TRUE(check == 0 || (check == 63 && std::string(c.listed) == "vhd"))
      << "qemu-img check: " << check;
  if (fixed_vhd) {
    EXPECT_EQ(static_cast<uint64_t>(stat_of(image).st_size), file_size);
    EXPECT_EQ(bytes_at(image, file_size - 512, 512), footer) << "the footer changed";
  }

  const std::string raw = as_raw(image, dir.file("copy.raw"));
  ASSERT_FALSE(raw.empty());
  ProcessResult sfdisk = ztest::run_process("sfdisk", {"-d", raw});
  ASSERT_EQ(sfdisk.status, 0) << sfdisk.err;
  EXPECT_TRUE(std::regex_search(sfdisk.out, std::regex("start= +63, size= +967617, type=4")))
      << sfdisk.out;
  EXPECT_TRUE(std::regex_search(sfdisk.out, std::regex("start= +967680, size= +1129275, type=fe")))
      << sfdisk.out;
  for (uint64_t first : {kDosFirstBlock, kZidazurFirstBlock}) {
    const std::string at = "@@" + std::to_string(first * 512);
    ProcessResult mdir = ztest::run_process("mdir", {"-i", raw + at, "::"},
                                            {.env = {"MTOOLS_SKIP_CHECK=1"}, .merge_output = true});
    EXPECT_EQ(mdir.status, 0) << "block " << first << ": " << mdir.out;
  }
  ProcessResult dd =
      ztest::run_process("dd", {"if=" + raw, "of=" + dir.file("dos.img"), "bs=512", "skip=63",
                                "count=967617", "conv=sparse", "status=none"});
  ASSERT_EQ(dd.status, 0);
  ProcessResult fsck =
      ztest::run_process("fsck.fat", {"-n", dir.file("dos.img")}, {.merge_output = true});
  EXPECT_EQ(fsck.status, 0) << fsck.out;

  auto list = [&](std::vector<std::string> args) {
    args.insert(args.end(), named.begin(), named.end());
    return zurar(dir, args);
  };
  ProcessResult listed = list({"--list"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find(std::string("image ") + image + " (" + c.listed + ")"),
            std::string::npos)
      << listed.out;
  ProcessResult listed_raw = zurar(dir, {"--list", raw});
  ASSERT_EQ(listed_raw.status, 0) << listed_raw.err;
  EXPECT_FALSE(table_lines(listed.out).empty()) << listed.out;
  EXPECT_EQ(table_lines(listed.out), table_lines(listed_raw.out));
  ProcessResult json = list({"--list", "--json"});
  EXPECT_NE(json.out.find(std::string("\"format\": \"") + c.listed + "\""), std::string::npos)
      << json.out;
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat, testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// --create makes the format the name ends with; the image then works as one.
// The processes running qemu-nbd on `image`.
std::vector<std::string> daemons_on(const std::string& image) {
  std::vector<std::string> out;
  for (const auto& p : std::filesystem::directory_iterator("/proc")) {
    std::string cmdline = ztest::read_file(p.path() / "cmdline");
    for (char& c : cmdline)
      if (c == '\0') c = ' ';
    if (cmdline.find("qemu-nbd") != std::string::npos && cmdline.find(image) != std::string::npos)
      out.push_back(p.path().filename().string() + ": " + cmdline);
  }
  return out;
}

// The daemon is told when the run is over (the NBD disconnect) and ends
// with it: a run through a container takes no longer than the same run on
// a raw image would, far below the time a daemon left waiting is given
// before it is killed; and nothing of it is left once the program has ended.
TEST(ContainerRuns, EndWithTheRunAndLeaveNoDaemon) {
  TempDir dir;
  const std::string image = dir.file("disk.qcow2");
  ASSERT_EQ(qemu_img({"create", "-q", "-f", "qcow2", image, "64M"}).status, 0);
  const std::string keys = dir.write("quit.keys", "Esc \"y\"");
  const std::vector<std::vector<std::string>> runs = {{"--list", image}, {"--keys", keys, image}};
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args[0]);
    const ProcessResult r = ztest::run_process(
        ztest::kZurarBinary, args,
        {.env = {"XDG_STATE_HOME=" + dir.file("state")}, .limit = ztest::kMustCome});
    EXPECT_FALSE(r.timed_out) << "the run did not end within " << ztest::kMustCome.count() << " ms";
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> left = daemons_on(image);
    EXPECT_TRUE(left.empty()) << left.front();
  }
}

TEST(CreateByExtension, MakesTheFormatTheNameAsksFor) {
  const std::pair<const char*, const char*> kNames[] = {
      {"new.qcow2", "qcow2"},
      {"new.vhd", "vpc"},
      {"new.VDI", "vdi"},
      {"new.vmdk", "vmdk"},
      {"new.img", "raw"},
      // QEMU reads commas and colons in its option strings and file names.
      {"odd,name:x.qcow2", "qcow2"},
  };
  for (const auto& [name, driver] : kNames) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string image = dir.file(name);
    ProcessResult run =
        zurar(dir, {"--create", "64M", "--keys", dir.write("k", "Esc \"y\""), image});
    ASSERT_EQ(run.status, 0) << run.err;
    ProcessResult info = qemu_img({"info", "--output=json", image});
    EXPECT_NE(info.out.find(std::string("\"format\": \"") + driver + "\""), std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("\"virtual-size\": 67108864"), std::string::npos) << info.out;
  }
}

// format= names what the content must be; a wrong container name is
// refused, nothing made. Raw is taken whatever the content looks like.
TEST(ForcedFormat, MustAgreeWithTheContent) {
  TempDir dir;
  const std::string image = dir.file("disk.qcow2");
  ASSERT_EQ(qemu_img({"create", "-q", "-f", "qcow2", image, "64M"}).status, 0);
  const std::string blocks = dir.write("blocks.img", std::string(1 << 20, '\0'));
  const std::string before = ztest::read_file(image);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case kCases[] = {
      {{"--list", "--format", "qcow2", image}, 0, "(qcow2)"},
      {{"--list", "--adapter", "1:480", "--disk", "1:0:" + image + ",format=qcow2"}, 0, "(qcow2)"},
      {{"--list", "--format", "vhd", image}, 1, ": the image is qcow2, not vhd"},
      {{"--list", "--adapter", "1:480", "--disk", "1:0:" + image + ",format=raw"}, 0, "(raw)"},
      {{"--list", "--format", "qcow2", blocks},
       1,
       ": the image is raw, not qcow2 (its content is in no container format zurar knows)"},
  };
  for (const Case& c : kCases) {
    ProcessResult r = zurar(dir, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
  }
  EXPECT_EQ(ztest::read_file(image), before);

  // Raw blocks under a container's name: refused unless named raw.
  const std::string named = dir.write("blocks.vhd", std::string(1 << 20, '\0'));
  EXPECT_EQ(zurar(dir, {"--list", named}).status, 1);
  ProcessResult raw = zurar(dir, {"--list", "--format", "raw", named});
  EXPECT_EQ(raw.status, 0) << raw.err;
  EXPECT_NE(raw.out.find("(raw)"), std::string::npos) << raw.out;
}

// A qcow2 overlay takes the run's writes; its backing file stays as it was.
// A streamOptimized VMDK (a VMware export) takes each grain once: QEMU
// fails a write over one, and a second write of a block would fail halfway
// through a format. It is opened read-only and said to be, as a file
// without write permission is; its partition list opens read-only, so the
// walk writes nothing and ends normally.
TEST(StreamOptimizedVmdk, IsListedReadOnlyAndNeverWritten) {
  TempDir dir;
  const std::string image = dir.file("export.vmdk");
  ASSERT_EQ(qemu_img({"create", "-q", "-f", "vmdk", "-o", "subformat=streamOptimized", image, "1G"})
                .status,
            0);
  const std::string before = ztest::read_file(image);
  ProcessResult r = walk(dir, {image});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(image + ": read-only (a streamOptimized VMDK, which QEMU does not "
                               "rewrite); the disk is listed but writes to it fail"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(ztest::read_file(image) == before) << "the image was written";
  EXPECT_EQ(qemu_check(image), 0);
}

TEST(QcowOverlay, WritesOnlyIntoTheOverlay) {
  TempDir dir;
  const std::string base = dir.file("base.qcow2"), overlay = dir.file("overlay.qcow2");
  ASSERT_EQ(qemu_img({"create", "-q", "-f", "qcow2", base, "1G"}).status, 0);
  ASSERT_EQ(qemu_img({"create", "-q", "-f", "qcow2", "-b", base, "-F", "qcow2", overlay}).status,
            0);
  const std::string base_before = ztest::read_file(base);
  ProcessResult run = walk(dir, {"--format", "qcow2", overlay});
  ASSERT_EQ(run.status, kRebootStatus) << run.err;
  EXPECT_EQ(ztest::read_file(base), base_before);
  EXPECT_EQ(qemu_check(overlay), 0);
  const std::string raw = as_raw(overlay, dir.file("overlay.raw"));
  ASSERT_FALSE(raw.empty());
  EXPECT_EQ(bytes_at(raw, 510, 2), "\x55\xAA");
}

// --undo puts the guest blocks of a qcow2 image back exactly.
TEST(QcowUndo, PutsTheGuestBlocksBack) {
  TempDir dir;
  const std::string image = dir.file("disk.qcow2");
  ASSERT_EQ(qemu_img({"create", "-q", "-f", "qcow2", image, "1G"}).status, 0);
  // Something of its own in block 0 and in the DOS volume's place first.
  ASSERT_EQ(ztest::run_process("qemu-io", {"-f", "qcow2", "-c", "write -P 0x5a 0 64k", "-c",
                                           "write -P 0xa5 32256 4k", image})
                .status,
            0);
  const std::string before = ztest::read_file(as_raw(image, dir.file("before.raw")));
  ASSERT_FALSE(before.empty());
  ProcessResult run = walk(dir, {image});
  ASSERT_EQ(run.status, kRebootStatus) << run.err;
  ProcessResult undo = zurar(dir, {"--undo", image});
  ASSERT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(qemu_check(image), 0);
  EXPECT_TRUE(ztest::read_file(as_raw(image, dir.file("after.raw"))) == before)
      << "the guest blocks differ after --undo";
}

}  // namespace
