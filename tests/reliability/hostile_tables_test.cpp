// Hostile partition tables in block 0: every entry type, a start after the
// end, lengths beyond the disk, cylinder bytes of 1023 with block fields far
// beyond, all four entries overlapping, the signature alone, garbage. For
// each, the whole program opens the disk, lists the table, tries to format
// every line, tries to create a partition of each kind in whatever room it
// finds, and leaves. The list shows every used entry; nothing crashes or
// hangs; every entry read survives byte for byte; no new entry overlaps
// another or passes the disk's end; nothing is written outside block 0 and
// volumes that lie on whole cylinders inside the disk and spare the
// partitions that were there.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/partition_table.h"
#include "fuzz/program_run.h"
#include "support/app_journey.h"

namespace {

using ztest::Block;

constexpr uint64_t kCylinders = 100;

PartitionEntry Raw(uint8_t type, uint8_t sc0, uint8_t sc1, uint8_t ec0, uint8_t ec1, uint32_t start,
                   uint32_t length, uint8_t active = 0) {
  PartitionEntry e{};
  e.Active = active;
  e.StartHead = 1;
  e.StartCyl0 = sc0;
  e.StartCyl1 = sc1;
  e.OSType = type;
  e.EndHead = 14;
  e.EndCyl0 = ec0;
  e.EndCyl1 = ec1;
  e.StartingSector = start;
  e.PartitionLength = length;
  return e;
}

Block Table(std::vector<std::pair<int, PartitionEntry>> entries, bool signature = true) {
  Block b = ztest::loader_block();
  for (auto& [n, e] : entries) std::memcpy(b.data() + 446 + 16 * n, &e, 16);
  if (!signature) b[510] = b[511] = 0;
  return b;
}

struct Case {
  std::string name;
  Block block0;
  // The list's lines, trailing blanks dropped; for random bytes only the
  // labels are known (see FramedLabels).
  std::vector<std::string> lines;
  bool labels_only = false;
};

// The label of a type byte in the list.
std::string Label(uint8_t type) {
  switch (type) {
    case 0x01:
    case 0x04:
    case 0x06:
      return "  DOS  ";
    case 0x05:
      return "Ext-DOS";
    case 0xFE:
      return "ZIDAZUR";
    default:
      return "Non-DOS";
  }
}

// A list line in its usual form: "\xB3", the label, "\xB3", three blanks,
// then the first and last cylinder and the megabytes, each left-aligned in
// four columns with two blanks between.
std::string Line(uint8_t type, const char* figures) {
  return "\xB3" + Label(type) + "\xB3   " + figures;
}
// The compact form for figures too wide for it (the list's text area is 29
// columns): the figures one blank apart, after the label's frame.
std::string Compact(uint8_t type, const char* figures) {
  return "\xB3" + Label(type) + "\xB3" + figures;
}

// Cylinder arithmetic below: an entry this program did not write lies on
// the cylinders of its blocks, first = start / 945, last = (start + length
// - 1) / 945, and is listed with length / 2048 megabytes; its own entries
// by their cylinders, (last - first + 1) x 945 / 2048 megabytes.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  // Every type byte, four to a table, each on nine cylinders of its own:
  // 8505 blocks, 4 MB.
  for (int t = 1; t < 256; t += 4) {
    std::vector<std::pair<int, PartitionEntry>> entries;
    std::vector<std::string> lines;
    static const char* const kFigures[] = {"1     9     4", "11    19    4", "21    29    4",
                                           "31    39    4"};
    for (int n = 0; n < 4 && t + n < 256; ++n) {
      entries.push_back(
          {n, zfuzz::OwnEntry(static_cast<uint8_t>(t + n), 1 + 10 * static_cast<uint32_t>(n),
                              9 + 10 * static_cast<uint32_t>(n))});
      lines.push_back(Line(static_cast<uint8_t>(t + n), kFigures[n]));
    }
    char name[32];
    std::snprintf(name, sizeof name, "Types%02Xto%02X", t, std::min(t + 3, 255));
    cases.push_back({name, Table(entries), lines});
  }
  cases.push_back(
      {"StartAfterEnd",
       Table({{0, Raw(0x06, 0x01, 50, 0x3F, 10, 50 * 945, 945)},
              {1, Raw(0xFE, 0, 0, 0, 0, 40 * 945, 100)},
              {2, Raw(0x01, 0x01, 90, 0x3F, 80, 90 * 945, 0)}}),
       // 47250 + 944 and 37800 + 99 stay in cylinders 50 and 40, under
       // a megabyte each. Length 0: the cylinder bytes 90 and 80, low
       // to high, 11 x 945 = 10395 blocks, 5 MB.
       {Line(0x06, "50    50    0"), Line(0xFE, "40    40    0"), Line(0x01, "80    90    5")}});
  cases.push_back({"LengthsBeyondTheDisk",
                   Table({{0, Raw(0xFE, 0x01, 0, 0x3F, 0, 63, 0xFFFFFF00)},
                          {1, Raw(0x04, 0x01, 60, 0x3F, 99, 60 * 945, 945 * 5000)},
                          {3, Raw(0xFE, 0, 0, 0, 0, 0xFFFFF000, 0xFFFF)}}),
                   // 63 + 4294967040 - 1 = 4294967102 = 4544938 x 945 + 692;
                   // 4294967040 / 2048 = 2097151. 56700 + 4725000 - 1 ends in
                   // cylinder 5059; 4725000 / 2048 = 2307. 4294963200 = 4544934 x
                   // 945 + 570, + 65534 = 4545003 x 945 + 899; 65535 / 2048 = 31.
                   {Compact(0xFE, " 0 4544938 2097151"), Line(0x04, "60    5059  2307"),
                    Compact(0xFE, " 4544934 4545003 31")}});
  cases.push_back({"Cylinder1023WithBlockFieldsFarBeyond",
                   Table({{0, Raw(0x06, 0xC1, 0xFF, 0xFF, 0xFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x80)},
                          {1, Raw(0x04, 0xC1, 0xFF, 0xFF, 0xFF, 0xFFFFFFF0, 0x10)},
                          {2, Raw(0x01, 0x01, 5, 0xFF, 0xFF, 5 * 945, 0xF0000000)}}),
                   // 2147483647 = 2272469 x 945 + 442; + 2147483646 = 4294967293 =
                   // 4544938 x 945 + 883; 2147483647 / 2048 = 1048575 MB, 1023 G,
                   // 0.9 T, and the line needs the blank after the frame too.
                   // 4294967280 and 4294967295 both lie in cylinder 4544938, 0 MB.
                   // 4725 + 4026531840 - 1 = 4026536564 = 4260885 x 945 + 739;
                   // 4026531840 / 2048 = 1966080.
                   {Compact(0x06, "2272469 4544938 0.9T"), Compact(0x04, " 4544938 4544938 0"),
                    Compact(0x01, " 5 4260885 1966080")}});
  cases.push_back({"AllFourOverlapping",
                   Table({{0, zfuzz::OwnEntry(0x01, 0, 16)},
                          {1, zfuzz::OwnEntry(0x04, 0, 20)},
                          {2, zfuzz::OwnEntry(0x06, 3, 30)},
                          {3, zfuzz::OwnEntry(0xFE, 10, 40)}}),
                   // 17, 21, 28 and 31 cylinders: 7, 9, 12 and 14 MB.
                   {Line(0x01, "0     16    7"), Line(0x04, "0     20    9"),
                    Line(0x06, "3     30    12"), Line(0xFE, "10    40    14")}});
  // 945 + 56700 - 1 ends in cylinder 60; 56700 / 2048 = 27.
  cases.push_back({"OverlappingByBlockFieldsOnly",
                   Table({{0, Raw(0x06, 0x01, 1, 0x3F, 5, 945, 945 * 60)}}),
                   {Line(0x06, "1     60    27")}});
  cases.push_back({"SignatureAlone",
                   [] {
                     Block b{};
                     b[510] = 0x55;
                     b[511] = 0xAA;
                     return b;
                   }(),
                   {}});
  // Without the signature the program's own empty table is shown.
  cases.push_back({"GarbageWithoutSignature",
                   [] {
                     Block b{};
                     std::mt19937 rng(7);
                     for (auto& x : b) x = static_cast<uint8_t>(rng());
                     b[510] = 0x12;
                     return b;
                   }(),
                   {}});
  cases.push_back({"GarbageWithSignature",
                   [] {
                     Block b{};
                     std::mt19937 rng(8);
                     for (auto& x : b) x = static_cast<uint8_t>(rng());
                     b[510] = 0x55;
                     b[511] = 0xAA;
                     return b;
                   }(),
                   {},
                   true});
  return cases;
}

// Random entries: a line per non-zero type byte, in slot order, each
// beginning with that type's label in its frame.
std::vector<std::string> FramedLabels(const Block& b) {
  std::vector<std::string> labels;
  for (int n = 0; n < 4; ++n)
    if (const uint8_t type = b[446 + 16 * n + 4]; type != 0)
      labels.push_back("\xB3" + Label(type) + "\xB3");
  return labels;
}

class HostileTable : public ztest::Journey, public ::testing::WithParamInterface<Case> {
 protected:
  // Esc until the partition list is back in its editing pass (row 24 shows
  // its key help, and the type menu is not up), at most a few times.
  bool in_list() const {
    return key_help().substr(0, 75) == ztest::kEditingLine &&
           h->screen_text().find("Select Partition Type") == std::string::npos;
  }
  void back_to_list() {
    for (int i = 0; i < 4 && !in_list(); ++i) keys("Esc");
    ASSERT_TRUE(in_list()) << h->screen_text();
  }
};

TEST_P(HostileTable, IsListedAndSurvivesEveryAttemptToChangeIt) {
  const Block original = GetParam().block0;
  one_disk(original, kCylinders);
  open_editor();
  const bool valid = original[510] == 0x55 && original[511] == 0xAA;
  const auto* rec = reinterpret_cast<const struct BootSector*>(valid ? original.data() : bootstrap);

  // The list: one line per used entry, in slot order, where its blocks lie.
  const std::vector<std::string> shown = list_lines();
  if (GetParam().labels_only) {
    std::vector<std::string> framed;
    for (const std::string& l : shown) framed.push_back(l.substr(0, 9));
    ASSERT_EQ(framed, FramedLabels(original)) << h->screen_text();
  } else {
    ASSERT_EQ(shown, GetParam().lines) << h->screen_text();
  }
  const size_t listed = shown.size();

  // Format every line: a refusal, or a volume the checks below accept.
  for (size_t k = 0; k < listed; ++k) {
    std::string moves = "Home";
    for (size_t i = 0; i < k; ++i) moves += " Down";
    keys(moves + " Enter");
    if (h->screen_text().find("(y/n)") != std::string::npos) keys("\"y\"");
    EXPECT_EQ(h->screen_text().find("Formatting FAILED"), std::string::npos) << h->screen_text();
    keys("Esc");
    back_to_list();
  }
  // A partition of each kind wherever the dialogs propose one.
  for (const char* kind : {"Ins Enter", "Ins \"s\""}) {
    keys(kind);
    if (h->screen_text().find("Start Cylinder") != std::string::npos) keys("Enter Enter Enter");
    back_to_list();
  }
  keys("Esc");  // the table is written
  if (h->screen_text().find("New Partition(s) Created") != std::string::npos) keys("Esc");
  ASSERT_NE(h->screen_text().find("Select SCSI Device For Partition"), std::string::npos)
      << h->screen_text();
  h->keys("Esc Esc \"y\"");
  ASSERT_TRUE(h->wait_for_end()) << h->screen_text();

  // Every entry that was there is still there, byte for byte.
  Block now = block0();
  for (int n = 0; n < 4; ++n) {
    if (rec->Partition[n].OSType == kTypeEmpty) continue;
    EXPECT_EQ(std::memcmp(now.data() + 446 + 16 * n, &rec->Partition[n], 16), 0)
        << "entry " << n << " changed";
  }
  zfuzz::DiskSpec spec;
  spec.slot = 1;
  spec.target = 0;
  spec.blocks = kCylinders * 945;
  spec.block0 = original;
  EXPECT_EQ(zfuzz::CheckDiskWrites(spec, m.writes(1, 0), now), "");
}

INSTANTIATE_TEST_SUITE_P(Tables, HostileTable, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
