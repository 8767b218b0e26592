// What the creation journeys leave in block 0, read back by sfdisk: after
// every journey `sfdisk --dump` of the image lists exactly the partitions
// the partition list showed, in their slots, with the blocks their
// cylinders give and the type their label names.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <string>

#include "support/create_journeys.h"
#include "support/run_process.h"

namespace {

using ztest::Case;

struct Dumped {
  uint64_t start, size;
  unsigned type;
};

// Runs `sfdisk --dump` on the image; partitions by number (1 to 4).
bool sfdisk_dump(const std::string& image, std::map<int, Dumped>& parts, std::string& output) {
  const ztest::ProcessResult r =
      ztest::run_process("sfdisk", {"--dump", image}, {.merge_output = true});
  output += r.out + r.error;
  if (r.status != 0) return false;
  const std::regex line("^" +
                        std::regex_replace(image, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                        R"((\d) : start=\s*(\d+), size=\s*(\d+), type=([0-9a-f]+))");
  size_t pos = 0;
  while (pos < output.size()) {
    size_t end = output.find('\n', pos);
    if (end == std::string::npos) end = output.size();
    const std::string l = output.substr(pos, end - pos);
    std::smatch m;
    if (std::regex_search(l, m, line))
      parts[std::stoi(m[1])] = {std::stoull(m[2]), std::stoull(m[3]),
                                static_cast<unsigned>(std::stoul(m[4], nullptr, 16))};
    pos = end + 1;
  }
  return true;
}

class SfdiskAgrees : public ztest::Journey, public ::testing::WithParamInterface<Case> {};

TEST_P(SfdiskAgrees, WithTheListAfterTheJourney) {
  const Case& c = GetParam();
  ztest::Block original = ztest::signed_block();
  for (const auto& [slot, e] : c.before) ztest::put_entry(original, slot, e);
  one_disk(original, c.cylinders);
  open_editor();
  for (const ztest::Step& s : c.steps)
    if (!s.keys.empty()) keys(s.keys);

  // What the list shows, line by line, with the slot each line stands for.
  const std::vector<std::string> lines = list_lines();
  std::vector<int> slots;
  for (size_t k = 0; k < lines.size(); ++k) slots.push_back(PartitionPos[k]);
  keys("Esc");
  if (cp437(4, 52, 24) == "New Partition(s) Created") keys("Esc");

  std::map<int, Dumped> parts;
  std::string output;
  ASSERT_TRUE(sfdisk_dump(m.image_path(1, 0), parts, output)) << "sfdisk failed:\n" << output;
  ASSERT_EQ(parts.size(), lines.size()) << output;

  // The Part's columns, or the compact form of large figures.
  const std::regex shown(R"(^\xB3(.{7})\xB3 *(\d+) +(\d+) +(\d+|\d+G|\d+\.\dT)$)");
  for (size_t k = 0; k < lines.size(); ++k) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[k], m, shown)) << lines[k];
    const std::string label = m[1];
    const uint64_t s = std::stoull(m[2]), e = std::stoull(m[3]);
    ASSERT_TRUE(parts.count(slots[k] + 1)) << "slot " << slots[k] << "\n" << output;
    const Dumped& d = parts[slots[k] + 1];
    if (label == "  DOS  ") {
      EXPECT_TRUE(d.type == 0x01 || d.type == 0x04 || d.type == 0x06) << output;
    } else if (label == "ZIDAZUR") {
      EXPECT_EQ(d.type, 0xFEu) << output;
    } else if (label == "Ext-DOS") {
      EXPECT_EQ(d.type, 0x05u) << output;
    } else {
      // Another tool's entry: listed by the cylinders of its blocks.
      EXPECT_TRUE(d.type != 0x01 && d.type != 0x04 && d.type != 0x05 && d.type != 0x06 &&
                  d.type != 0xFE)
          << output;
      EXPECT_EQ(s, d.start / 945) << lines[k] << "\n" << output;
      EXPECT_EQ(e, (d.start + d.size - 1) / 945) << lines[k] << "\n" << output;
      continue;
    }
    EXPECT_EQ(d.start, s == 0 ? 63 : s * 945) << lines[k] << "\n" << output;
    EXPECT_EQ(d.size, (e - s + 1) * 945 - (s == 0 ? 63 : 0)) << lines[k] << "\n" << output;
  }
}

INSTANTIATE_TEST_SUITE_P(InteropCreate, SfdiskAgrees, ::testing::ValuesIn(ztest::cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
