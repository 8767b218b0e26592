// Tables written by EncodePartitionTable read back by sfdisk: its dump and
// its JSON report give the same starts, sizes, types and boot flags.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/partition_table.h"
#include "support/files.h"
#include "support/run_process.h"

namespace {

using namespace std::chrono_literals;

// One entry to encode. start and end are cylinders of 945 blocks, both inclusive, and slot is the
// index from 0 in the table.
struct Slot {
  int slot;
  uint8_t type;
  uint32_t start, end;
  // Written to the record as it stands; 0x80 is what the test expects to be reported as bootable.
  uint8_t active;
  uint8_t reads_as;  // the type sfdisk must report
};

struct TableCase {
  const char* name;
  std::vector<Slot> slots;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

// A type 0x01 entry of 16348 blocks or more is written as 0x04: 18 cylinders
// (17010 blocks) and cylinders 200 to 1023 (778680) are; 0 to 16 (16002)
// is not.
const TableCase kTables[] = {
    {"dos_and_own_type", {{0, 0x01, 0, 16, 0x80, 0x01}, {2, 0xFE, 1024, 4437, 0, 0xFE}}},
    {"slots_1_and_3", {{1, 0x01, 5, 22, 0, 0x04}, {3, 0xFE, 100, 9999, 0x80, 0xFE}}},
    {"four_kinds",
     {{0, 0x06, 0, 99, 0, 0x06},
      {1, 0x05, 100, 199, 0, 0x05},
      {2, 0x01, 200, 1023, 0x80, 0x04},
      {3, 0x83, 1024, 1100, 0, 0x83}}},
    {"own_type_across_1023",
     {{0, 0xFE, 0, 0, 0, 0xFE}, {1, 0xFE, 1023, 1024, 0, 0xFE}, {2, 0xFE, 1025, 2048, 0, 0xFE}}},
};

// What a reader should find for one used slot.
struct Expected {
  // In blocks of 512 bytes, the unit sfdisk reports in, not in cylinders.
  uint64_t start, size;
  unsigned type;
  bool bootable;
};

struct Reported {
  uint64_t start = 0, size = 0;
  unsigned type = 0;
  bool bootable = false;
};

// Partition number (1 to 4) -> what sfdisk --dump says about it.
std::map<int, Reported> parse_dump(const std::string& text, const std::string& image) {
  std::map<int, Reported> parts;
  // The whole line must match, so headers and any merged error output are skipped. "<image>1 :
  // start= 63, size= 16002, type=1, bootable" gives partition 1 as {63, 16002, 0x01, true};
  // without the last group the flag is false.
  const std::regex line(
      "^" + image + "([1-4]) : start= *([0-9]+), size= *([0-9]+), type=([0-9a-f]+)(, bootable)?$");
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) {
    std::smatch m;
    if (!std::regex_match(l, m, line)) continue;
    parts[std::stoi(m[1])] = {std::stoull(m[2]), std::stoull(m[3]),
                              static_cast<unsigned>(std::stoul(m[4], nullptr, 16)), m[5].matched};
  }
  return parts;
}

// The same from sfdisk -J; each field sits on a line of its own.
std::map<int, Reported> parse_json(const std::string& text, const std::string& image) {
  std::map<int, Reported> parts;
  const std::regex node("\"node\": \"" + image + "([1-4])\"");
  const std::regex start("\"start\": ([0-9]+)");
  const std::regex size("\"size\": ([0-9]+)");
  const std::regex type("\"type\": \"([0-9a-f]+)\"");
  const std::regex bootable("\"bootable\": true");
  std::istringstream in(text);
  std::string l;
  // No partition seen yet: fields ahead of the first node line belong to the table as a whole and
  // are skipped.
  int current = 0;
  while (std::getline(in, l)) {
    std::smatch m;
    if (std::regex_search(l, m, node)) {
      current = std::stoi(m[1]);
      // Later lines fill this entry until the next node line. A partition with no bootable line
      // keeps false.
      parts[current] = {};
    } else if (current == 0) {
      continue;
    } else if (std::regex_search(l, m, start)) {
      parts[current].start = std::stoull(m[1]);
    } else if (std::regex_search(l, m, size)) {
      parts[current].size = std::stoull(m[1]);
    } else if (std::regex_search(l, m, type)) {
      parts[current].type = static_cast<unsigned>(std::stoul(m[1], nullptr, 16));
    } else if (std::regex_search(l, m, bootable)) {
      parts[current].bootable = true;
    }
  }
  return parts;
}

class SfdiskReads : public testing::TestWithParam<TableCase> {};

TEST_P(SfdiskReads, SameStartsSizesTypesAndFlags) {
  const TableCase& c = GetParam();
  ztest::TempDir dir;
  const std::string image = (dir.path() / "disk.img").string();

  // Block 0: the stored loader with the table encoded into it; the image is
  // sparse and as long as the last partition needs.
  uint8_t block[512];
  std::memcpy(block, bootstrap, sizeof block);
  auto* record = reinterpret_cast<struct BootSector*>(block);
  // Zeroed, so that slots the case leaves out stay empty; the count check below fails if one is
  // reported.
  LocalPartitionInfo slots[4]{};
  uint32_t last = 0;
  for (const Slot& s : c.slots) {
    slots[s.slot] = {1, s.type, 0, s.start, s.end};
    last = std::max(last, s.end);
  }
  EncodePartitionTable(record, slots);
  std::map<int, Expected> expected;
  for (const Slot& s : c.slots) {
    // Set after the encoding, so this value stands whatever the encoder put in the byte.
    record->Partition[s.slot].Active = s.active;
    // A partition from cylinder 0 starts at block 63 and is 63 blocks shorter: cylinders 0 to 16
    // give 17 * 945 - 63 = 16002 blocks. Any other starts on its cylinder: 5 to 22 gives start
    // 4725 and size 18 * 945 = 17010.
    const uint64_t first = s.start == 0 ? 63 : uint64_t{s.start} * 945;
    const uint64_t size = (uint64_t{s.end} - s.start + 1) * 945 - (s.start == 0 ? 63 : 0);
    // sfdisk numbers partitions from 1, slots count from 0.
    expected[s.slot + 1] = {first, size, s.reads_as, s.active == 0x80};
  }
  {
    const int fd = open(image.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, block, sizeof block, 0), 512);
    // last is inclusive, hence the + 1. The cast comes before the multiplication because the size
    // can pass 32 bits: 10000 cylinders are 4838400000 bytes. Growing the file keeps block 0 and
    // reads as zeros beyond it.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(last + 1) * 945 * 512), 0);
    close(fd);
  }

  const ztest::ProcessResult dump =
      ztest::run_process("sfdisk", {"--dump", image}, {.limit = 30s, .merge_output = true});
  ASSERT_EQ(dump.status, 0) << dump.error << dump.out;
  const ztest::ProcessResult json =
      ztest::run_process("sfdisk", {"-J", image}, {.limit = 30s, .merge_output = true});
  ASSERT_EQ(json.status, 0) << json.error << json.out;

  // Both reports are held to the same expected map, so they must also agree with each other.
  for (const auto& [how, reported] : {std::pair{"--dump", parse_dump(dump.out, image)},
                                      std::pair{"-J", parse_json(json.out, image)}}) {
    SCOPED_TRACE(how);
    // Equal sizes rule out extra partitions; the lookups below then find a missing or misnumbered
    // one.
    ASSERT_EQ(reported.size(), expected.size()) << dump.out << json.out;
    for (const auto& [number, e] : expected) {
      SCOPED_TRACE(testing::Message() << "partition " << number);
      // Must come before at(), which throws on a missing key.
      ASSERT_EQ(reported.count(number), 1u);
      const Reported& r = reported.at(number);
      EXPECT_EQ(r.start, e.start);
      EXPECT_EQ(r.size, e.size);
      EXPECT_EQ(r.type, e.type);
      EXPECT_EQ(r.bootable, e.bootable);
    }
  }
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Mbr, SfdiskReads, testing::ValuesIn(kTables),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
