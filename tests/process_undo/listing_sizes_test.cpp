// Disk figures of --list and --json against the "Logical Disk Info" window
// of a run on the same image, over sizes from a small disk to past 2 TiB on
// both families: cylinders, blocks and megabytes are the same text in all
// three, and the largest disks count their blocks in 64 bits.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/run_process.h"
#include "support/screen_snapshots.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Figures {
  std::string cylinders, blocks, megs;
};

struct SizeCase {
  const char* name;
  const char* family;         // "480" or "350"
  uint64_t blocks;            // the image's size
  const char* listed_blocks;  // the blocks all outputs must show; nullptr: whatever they agree on
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

constexpr uint64_t k2TiB = uint64_t{1} << 32;  // blocks

const SizeCase kSizes[] = {
    {"Small480", "480", 945 * 60, "56700"},
    {"Small350", "350", 945 * 60, "55296"},
    {"Million480", "480", 1000000, nullptr},
    {"Million350", "350", 1000000, nullptr},
    // 137 GiB: where single precision lost the last digit.
    {"Gib137_480", "480", 137ull << 21, nullptr},
    {"Gib137_350", "350", 137ull << 21, nullptr},
    {"JustUnder2TiB480", "480", k2TiB - 1, nullptr},
    {"JustUnder2TiB350", "350", k2TiB - 1, nullptr},
    {"TwoTiB480", "480", k2TiB, "4294966410"},
    {"TwoTiB350", "350", k2TiB, "4294967296"},
    {"Past2TiB480", "480", k2TiB + 4096, "4294966410"},
    {"Past2TiB350", "350", k2TiB + 4096, "4294967296"},
};

class ListingSizes : public ::testing::TestWithParam<SizeCase> {
 protected:
  std::vector<std::string> Machine() const {
    return {"--adapter", std::string("1:") + GetParam().family, "--disk", "1:0:" + image};
  }

  ztest::ProcessResult Zurar(std::vector<std::string> args) {
    const std::vector<std::string> m = Machine();
    args.insert(args.end(), m.begin(), m.end());
    return ztest::run_process(ZURAR_BINARY, args, {.limit = 60s});
  }

  static Figures Match(const std::string& text, const std::regex& re) {
    std::smatch m;
    if (!std::regex_search(text, m, re)) return {};
    return {m[1].str(), m[2].str(), m[3].str()};
  }

  ztest::TempDir dir;
  std::string image = dir.file("disk.img");
};

TEST_P(ListingSizes, ListJsonAndWindowShowTheSameFigures) {
  const SizeCase& c = GetParam();
  ztest::make_image(image, c.blocks * 512);

  ztest::ProcessResult text = Zurar({"--list"});
  ASSERT_EQ(text.status, 0) << text.err;
  const Figures listed =
      Match(text.out, std::regex(R"((\d+) cylinders, (\d+) blocks, ([0-9.]+) MB)"));
  ztest::ProcessResult json = Zurar({"--list", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const Figures in_json = Match(
      json.out, std::regex(R"~("cylinders": (\d+), "blocks": (\d+), "megabytes": ([0-9.]+))~"));

  // The disk opened in the partition editor; the key script ends there.
  ztest::ProcessResult run =
      Zurar({"--keys", dir.write("keys", "Enter Enter"), "--screen", dir.file("screen")});
  ASSERT_EQ(run.status, plat::kStatusKeysExhausted) << run.err;
  const auto shots = ztest::read_snapshots(ztest::read_file(dir.file("screen")));
  ASSERT_FALSE(shots.empty());
  std::string window;
  for (const std::string& row : shots.back().glyphs) window += row + "\n";
  // The window's lines, one at a time (its megabytes come before its blocks).
  Figures w;
  std::smatch m;
  if (std::regex_search(window, m, std::regex(R"(No Of Cylinders +: (\d+))"))) w.cylinders = m[1];
  if (std::regex_search(window, m, std::regex(R"(Disk Capacity \(Megs\): +([0-9.]+))")))
    w.megs = m[1];
  if (std::regex_search(window, m, std::regex(R"(\(Blocks\): (\d+))"))) w.blocks = m[1];
  ASSERT_FALSE(w.blocks.empty()) << window;

  EXPECT_EQ(listed.cylinders, w.cylinders) << text.out << window;
  EXPECT_EQ(listed.blocks, w.blocks) << text.out << window;
  EXPECT_EQ(listed.megs, w.megs) << text.out << window;
  EXPECT_EQ(in_json.cylinders, w.cylinders) << json.out;
  EXPECT_EQ(in_json.blocks, w.blocks) << json.out;
  EXPECT_EQ(in_json.megs, w.megs) << json.out;
  if (c.listed_blocks) {
    EXPECT_EQ(w.blocks, c.listed_blocks);
  }
}

INSTANTIATE_TEST_SUITE_P(ProcessUndo, ListingSizes, ::testing::ValuesIn(kSizes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
