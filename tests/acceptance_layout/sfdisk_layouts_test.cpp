// sfdisk's descriptions of a table through the real binary and the real
// sfdisk: its dump and its -J document of a disk made here, applied to a
// blank image, give the same table; a GPT dump and a partition off the
// cylinder grid are refused with their line and change no image; the dump
// zurar writes is one sfdisk applies. And the reports for scripts: the
// JSON of an apply over three images (one too small), of a dry run and of
// an undo, read by python's own JSON reader.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "acceptance/disk_tools.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/run_process.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uint64_t kGiB = uint64_t{1} << 30;

// The first partition bootable, so that sfdisk's "bootable" goes both ways.
const std::string kTwoPartitions =
    "family=480 cylinders=2219\n"
    "slot=0 type=DOS start=0 end=1023 active=yes format=FAT16\n"
    "slot=1 type=ZIDAZUR start=1024 end=2218 format=FAT16\n";

class SfdiskLayouts : public ::testing::Test {
 protected:
  ztest::ProcessResult Zurar(const std::vector<std::string>& args) {
    return ztest::run_process(ZURAR_BINARY, args,
                              {.env = {"XDG_STATE_HOME=" + dir.file("state")}, .limit = 120s});
  }
  static ztest::ProcessResult Tool(const std::vector<std::string>& argv,
                                   const std::string& input = "/dev/null") {
    return ztest::run_process("/usr/bin/env", argv,
                              {.env = {"LC_ALL=C.UTF-8"}, .stdin_path = input, .limit = 60s});
  }
  std::string Blank(const std::string& name, uint64_t bytes = kGiB) {
    const std::string path = dir.file(name);
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, bytes);
    return path;
  }
  // An image with zurar's two partitions, both formatted.
  std::string Made(const std::string& name) {
    const std::string image = Blank(name);
    const ztest::ProcessResult r =
        Zurar({"--apply", dir.write("two.layout", kTwoPartitions), image});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return image;
  }
  // `sfdisk --dump`'s partition lines with the image's name taken out
  // ("2 : start=...").
  static std::string Partitions(const std::string& image) {
    const ztest::ProcessResult r = Tool({"sfdisk", "--dump", image});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string out;
    for (const std::string& line : ztest::lines_of(r.out))
      if (line.starts_with(image) && line.find(" : start=") != std::string::npos)
        out += line.substr(image.size()) + "\n";
    return out;
  }
  // A field of a JSON document, found by a python expression on `d`.
  static std::string Json(const std::string& document, const std::string& expression) {
    ztest::TempDir scratch;
    const std::string path = scratch.write("doc.json", document);
    const ztest::ProcessResult r = Tool(
        {"python3", "-c", "import json,sys; d=json.load(sys.stdin); print(" + expression + ")"},
        path);
    EXPECT_EQ(r.status, 0) << r.err << document;
    return r.out.empty() ? r.out : r.out.substr(0, r.out.size() - 1);
  }
  static void ExpectJson(const std::string& document) {
    ztest::TempDir scratch;
    const ztest::ProcessResult r =
        Tool({"python3", "-m", "json.tool"}, scratch.write("doc.json", document));
    EXPECT_EQ(r.status, 0) << r.err << document;
  }

  ztest::TempDir dir;
};

TEST_F(SfdiskLayouts, SfdisksDumpAndJsonOfADiskMadeHereGiveTheSameTable) {
  const std::string source = Made("source.img");
  const std::string table = Partitions(source);
  ASSERT_EQ(table,
            "1 : start=          63, size=      967617, type=4, bootable\n"
            "2 : start=      967680, size=     1129275, type=fe\n");
  for (const std::vector<std::string>& form :
       {std::vector<std::string>{"sfdisk", "--dump"}, std::vector<std::string>{"sfdisk", "-J"}}) {
    SCOPED_TRACE(form[1]);
    std::vector<std::string> argv = form;
    argv.push_back(source);
    const ztest::ProcessResult dumped = Tool(argv);
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    const std::string layout = dir.write("sfdisk" + form[1], dumped.out);
    const std::string copy = Blank("copy" + form[1] + ".img");
    const ztest::ProcessResult applied = Zurar({"--apply", layout, copy});
    ASSERT_EQ(applied.status, 0) << applied.out << applied.err;
    EXPECT_EQ(Partitions(copy), table);
    // The same table again is already there.
    const ztest::ProcessResult again = Zurar({"--apply", layout, copy});
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.out.find("already as the layout says"), std::string::npos) << again.out;
  }
}

TEST_F(SfdiskLayouts, AGptDumpAndAPartitionOffTheGridAreRefusedAndChangeNoImage) {
  // A GPT made by sfdisk itself, and a DOS table of sfdisk's own defaults
  // (1 MiB aligned: block 2048 is no cylinder's first).
  const std::string gpt = Blank("gpt.img", 100 << 20);
  ASSERT_EQ(Tool({"sfdisk", "-q", gpt}, dir.write("gpt.in", "label: gpt\nsize=20M\n")).status, 0);
  const std::string dos = Blank("dos.img", 100 << 20);
  ASSERT_EQ(Tool({"sfdisk", "-q", dos}, dir.write("dos.in", "label: dos\n,20M,6\n")).status, 0);
  const struct {
    std::string image;
    std::vector<std::string> form;
    std::regex error;
  } cases[] = {
      {gpt,
       {"sfdisk", "--dump"},
       std::regex(R"(zurar: .*:1: label: gpt: zurar writes a DOS partition table \(label: dos\) )"
                  R"(only; no image was changed\n)")},
      {gpt,
       {"sfdisk", "-J"},
       std::regex(R"(zurar: .*:3: "label": gpt: zurar writes a DOS partition table \("dos"\) )"
                  R"(only; no image was changed\n)")},
      {dos,
       {"sfdisk", "--dump"},
       std::regex(R"(zurar: .*:7: start=2048, size=40960: off the cylinder grid: .*; no image )"
                  R"(was changed\n)")},
  };
  const std::string target = Blank("target.img");
  for (const auto& c : cases) {
    std::vector<std::string> argv = c.form;
    argv.push_back(c.image);
    const ztest::ProcessResult dumped = Tool(argv);
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    const ztest::ProcessResult r = Zurar({"--apply", dir.write("refused", dumped.out), target});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(std::regex_match(r.err, c.error)) << r.err;
    // Still sparse: not one block was written, and no journal kept.
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_blocks, 0);
    EXPECT_FALSE(fs::exists(dir.file("state")));
  }
}

TEST_F(SfdiskLayouts, DumpInSfdisksFormIsAppliedBySfdisk) {
  // zurar's partitions in slots 1 and 3 and another program's in slot 0,
  // slot 2 left empty: the partition names keep every entry in its slot.
  const std::string source = Blank("mixed.img");
  ASSERT_EQ(Zurar({"--apply",
                   dir.write("mixed.layout",
                             "family=480 cylinders=2219\n"
                             "slot=1 type=ZIDAZUR start=1 end=100\n"
                             "slot=3 type=DOS start=200 end=300\n"),
                   source})
                .status,
            0);
  ASSERT_EQ(Tool({"sfdisk", "-q", "--append", source},
                 dir.write("linux.in", "start=1000000, size=100000, type=83\n"))
                .status,
            0);
  const ztest::ProcessResult dumped = Zurar({"--dump", "--sfdisk", source});
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  EXPECT_NE(dumped.out.find("label: dos\n"), std::string::npos) << dumped.out;
  EXPECT_NE(dumped.out.find("unit: sectors\n"), std::string::npos) << dumped.out;
  const std::string copy = Blank("mixed-copy.img");
  const ztest::ProcessResult applied = Tool({"sfdisk", copy}, dir.write("mixed.dump", dumped.out));
  ASSERT_EQ(applied.status, 0) << applied.out << applied.err;
  const std::string table = Partitions(source);
  EXPECT_EQ(Partitions(copy), table);
  EXPECT_EQ(table,
            "1 : start=     1000000, size=      100000, type=83\n"
            "2 : start=         945, size=       94500, type=fe\n"
            "4 : start=      189000, size=       95445, type=4\n");
}

TEST_F(SfdiskLayouts, JsonReportsNameEveryImageAndParse) {
  const std::string layout = dir.write("two.layout", kTwoPartitions);
  const std::string small = Blank("b-small.img", kGiB / 2);
  const std::vector<std::string> images{Blank("a.img"), small, Blank("c.img")};

  // A dry run first (by util-linux's name): nothing is written.
  for (const char* dry : {"-n", "--no-act", "--dry-run"}) {
    std::vector<std::string> args{"--apply", layout, "--json", dry};
    args.insert(args.end(), images.begin(), images.end());
    const ztest::ProcessResult r = Zurar(args);
    EXPECT_EQ(r.status, 5) << r.err;
    ExpectJson(r.out);
    EXPECT_EQ(Json(r.out, "d['dry_run'], [i['done'] for i in d['images']]"),
              "True [True, False, True]");
    EXPECT_EQ(Json(r.out, "d['images'][0]['blocks_written'], len(d['images'][0]['table_after'])"),
              "821 2");
  }
  struct stat st {};
  ASSERT_EQ(::stat(images[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_blocks, 0) << "the dry run wrote nothing";

  std::vector<std::string> args{"--apply", layout, "--json"};
  args.insert(args.end(), images.begin(), images.end());
  const ztest::ProcessResult r = Zurar(args);
  EXPECT_EQ(r.status, 5) << r.err;
  ExpectJson(r.out);
  EXPECT_EQ(Json(r.out, "[(i['image'], i['done'], i['result']) for i in d['images']]"),
            "[('" + images[0] + "', True, 'made'), ('" + small + "', False, 'refused'), ('" +
                images[2] + "', True, 'made')]");
  EXPECT_EQ(Json(r.out, "d['images'][1]['reason']"),
            "slot 1: Invalid Partition Start/End! (cylinders 1024 to 2218 on a disk of 1109 "
            "cylinders, 0 to 1108)");
  EXPECT_EQ(Json(r.out, "d['images_done'], d['not_done'], d['status']"), "2 ['" + small + "'] 5");
  EXPECT_EQ(Json(r.out, "d['images'][0]['made'], d['images'][0]['formatted']"), "[0, 1] [0, 1]");

  const ztest::ProcessResult undo = Zurar({"--undo", images[0], "--json"});
  EXPECT_EQ(undo.status, 0) << undo.err;
  ExpectJson(undo.out);
  EXPECT_EQ(Json(undo.out, "d['done'], d['blocks'][0], len(d['table_before']), d['table_after']"),
            "True [0, 0] 2 []");
  const ztest::ProcessResult nothing = Zurar({"--undo", small, "--json"});
  EXPECT_EQ(nothing.status, 1);
  ExpectJson(nothing.out);
  EXPECT_EQ(Json(nothing.out, "d['done'], d['reason'] is not None"), "False True");
  EXPECT_NE(nothing.err.find("nothing to undo"), std::string::npos) << nothing.err;
}

TEST_F(SfdiskLayouts, AJsonReportThatCannotBeWrittenLeavesTheImagesDone) {
  const std::string layout = dir.write("two.layout", kTwoPartitions);
  const std::string image = Blank("full.img");
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"--apply", layout, "--json", image},
        std::vector<std::string>{"--undo", image, "--json"}}) {
    SCOPED_TRACE(command[0]);
    std::vector<std::string> args{"-c", "exec \"$0\" \"$@\" >/dev/full", ZURAR_BINARY};
    args.insert(args.end(), command.begin(), command.end());
    const ztest::ProcessResult r = ztest::run_process(
        "/bin/sh", args, {.env = {"XDG_STATE_HOME=" + dir.file("state")}, .limit = 120s});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zurar: standard output: cannot write: No space left on device\n");
    // Made, then undone.
    EXPECT_EQ(ztest::read_table(image).entries.size(), command[0] == "--apply" ? 2u : 0u);
  }
}

}  // namespace
