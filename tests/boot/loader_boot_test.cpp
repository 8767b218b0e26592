// The stored master boot loader really boots: disk images whose block 0 is
// `bootstrap` with a table written by EncodePartitionTable are started in
// QEMU, and the text screen is read back from video memory.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/partition_table.h"
#include "boot/qemu_screen.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/run_process.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kDiskCylinders = 20;
constexpr auto kBootLimit = 60s;  // QEMU runs emulated; a boot takes a few seconds at most

const char* const kInvalid = "Invalid partition table";
const char* const kLoadError = "Error loading operating system";
const char* const kMissing = "Missing operating system";
const char* const kNoBootable = "No bootable device";  // the BIOS, after int 18h
const char* const kMarker = "ZURAR TEST BOOT OK DL=80";

// What lies in the first block of the active partition.
enum class FirstSector { kNothing, kMarker, kVolumeBootSector };

struct Partition {
  int slot;
  uint8_t type;
  uint32_t start, end;
  uint8_t active;  // boot indicator
};

struct BootCase {
  const char* name;
  std::vector<Partition> table;
  FirstSector first;  // of the partition whose boot indicator is 0x80
  std::string expect;
  uint32_t cylinders = kDiskCylinders;  // of the disk
  bool blocks_zero = false;  // the active entry's block fields 0, its cylinder bytes kept
};

// A volume boot sector laid out as the formatter lays it out: a jump to
// offset 62, where the first 448 bytes of the stored loader follow, and the
// signature.
std::vector<uint8_t> volume_boot_sector() {
  std::vector<uint8_t> sector(512, 0);
  sector[0] = 0xEB;
  sector[1] = 0x3C;
  sector[2] = 0x90;
  std::memcpy(sector.data() + 3, "MSDOS5.0", 8);
  std::memcpy(sector.data() + 62, bootstrap, 448);
  sector[510] = 0x55;
  sector[511] = 0xAA;
  return sector;
}

// The image, sparse: block 0 is the stored loader with the case's table
// encoded in it; the first block of the active partition holds what the case
// says, when that block lies on the disk.
std::filesystem::path make_image(const BootCase& c, const std::filesystem::path& dir) {
  const uint64_t size = uint64_t{c.cylinders} * SectorsPerCylinder * 512;
  std::vector<uint8_t> block0(bootstrap, bootstrap + 512);
  auto* record = reinterpret_cast<struct BootSector*>(block0.data());
  LocalPartitionInfo slots[4]{};
  for (const Partition& p : c.table) slots[p.slot] = {0, p.type, 0, p.start, p.end};
  EncodePartitionTable(record, slots);
  for (const Partition& p : c.table) record->Partition[p.slot].Active = p.active;
  uint64_t first_block[4]{};  // where the cylinder bytes say each partition starts
  for (const Partition& p : c.table) {
    first_block[p.slot] = record->Partition[p.slot].StartingSector;
    if (c.blocks_zero && p.active == 0x80) {
      record->Partition[p.slot].StartingSector = 0;
      record->Partition[p.slot].PartitionLength = 0;
    }
  }

  std::vector<uint8_t> first;
  if (c.first == FirstSector::kMarker) first = ztest::marker_sector(dir);
  if (c.first == FirstSector::kVolumeBootSector) first = volume_boot_sector();
  const auto path = dir / "disk.img";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(block0.data()), 512);
    for (const Partition& p : c.table) {
      if (p.active != 0x80 || first.empty()) continue;
      const uint64_t at = first_block[p.slot] * 512;
      if (at + 512 > size) continue;
      out.seekp(static_cast<std::streamoff>(at));
      out.write(reinterpret_cast<const char*>(first.data()), 512);
    }
    EXPECT_TRUE(out.good());
  }
  std::filesystem::resize_file(path, size);
  return path;
}

const BootCase kBootCases[] = {
    {"no_active_entry_goes_back_to_the_bios",
     {{0, 0x01, 0, 5, 0x00}, {1, 0xFE, 6, 19, 0x00}},
     FirstSector::kMarker,
     kNoBootable},
    {"two_active_entries",
     {{0, 0x01, 0, 5, 0x80}, {2, 0xFE, 6, 19, 0x80}},
     FirstSector::kMarker,
     kInvalid},
    {"active_entry_and_a_stray_boot_indicator",
     {{1, 0x01, 0, 5, 0x80}, {3, 0xFE, 6, 19, 0x01}},
     FirstSector::kMarker,
     kInvalid},
    {"first_sector_without_signature", {{0, 0x04, 2, 19, 0x80}}, FirstSector::kNothing, kMissing},
    {"partition_from_cylinder_0_boots",
     {{0, 0x01, 0, 5, 0x80}, {1, 0xFE, 6, 19, 0x00}},
     FirstSector::kMarker,
     std::string(kMarker) + " TYPE=01"},
    {"own_type_partition_in_the_last_slot_boots",
     {{0, 0x01, 0, 5, 0x00}, {3, 0xFE, 7, 19, 0x80}},
     FirstSector::kMarker,
     std::string(kMarker) + " TYPE=FE"},
    {"partition_beyond_the_end_of_the_disk",
     {{0, 0x06, 100, 120, 0x80}},
     FirstSector::kNothing,
     kLoadError},
    {"freshly_formatted_volume_has_no_system",
     {{0, 0x01, 3, 19, 0x80}},
     FirstSector::kVolumeBootSector,
     kMissing},
    // Its cylinder bytes say 76 (1100 modulo 1024); only its block address
    // reaches it.
    {"partition_beyond_cylinder_1023_boots_by_its_block_address",
     {{0, 0x01, 0, 99, 0x00}, {1, 0xFE, 1100, 1150, 0x80}},
     FirstSector::kMarker,
     std::string(kMarker) + " TYPE=FE",
     1200},
    // Cylinder bytes 0/0/1: read by them, block 0 would start over for ever.
    {"partition_at_cylinder_1024_boots_by_its_block_address",
     {{2, 0xFE, 1024, 1199, 0x80}},
     FirstSector::kMarker,
     std::string(kMarker) + " TYPE=FE",
     1200},
    {"partition_beyond_cylinder_1023_without_a_system",
     {{1, 0xFE, 1100, 1150, 0x80}},
     FirstSector::kNothing,
     kMissing,
     1200},
    // Block fields 0, as a tool that fills in only the cylinder bytes leaves
    // them: the block address names block 0, which would start the loader
    // again for ever; a bootable sector where the cylinder bytes point
    // changes nothing.
    {"active_entry_starting_at_block_0",
     {{0, 0x01, 0, 5, 0x00}, {1, 0x06, 6, 19, 0x80}},
     FirstSector::kMarker,
     kLoadError,
     kDiskCylinders,
     true},
};

void PrintTo(const BootCase& c, std::ostream* os) { *os << c.name; }

class LoaderBoot : public testing::TestWithParam<BootCase> {};

TEST_P(LoaderBoot, ShowsWhatTheTableCallsFor) {
  const BootCase& c = GetParam();
  ztest::TempDir dir;
  const auto image = make_image(c, dir.path());
  ASSERT_FALSE(HasFailure()) << "the image could not be made";

  // The boot ends at the first outcome that shows, expected or not.
  std::vector<std::string> others;
  for (const char* other : {kInvalid, kLoadError, kMissing, kNoBootable, kMarker}) {
    if (c.expect.find(other) == std::string::npos) others.push_back(other);
  }
  std::vector<std::string> outcomes = others;
  outcomes.push_back(c.expect);
  const ztest::BootResult r = ztest::boot_until(image, c.cylinders, outcomes, kBootLimit);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_NE(r.screen.find(c.expect), std::string::npos)
      << "\"" << c.expect << "\" did not show; the screen:\n"
      << r.screen;
  for (const std::string& other : others) {
    EXPECT_EQ(r.screen.find(other), std::string::npos) << "\"" << other << "\" showed:\n"
                                                       << r.screen;
  }
}

INSTANTIATE_TEST_SUITE_P(Bootstrap, LoaderBoot, testing::ValuesIn(kBootCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
