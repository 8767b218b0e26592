// What the journeys left on the images, read by tools nobody here wrote:
// sfdisk for the partition table, fsck.fat on a copy of each partition, and
// mtools (with the image@@offset form) for putting a file into a volume
// and reading it back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace ztest {

struct TableEntry {
  uint64_t start = 0, size = 0;  // in blocks
  std::string type;              // as sfdisk writes it: "4", "fe", ...
  bool operator==(const TableEntry&) const = default;
};
std::ostream& operator<<(std::ostream& os, const TableEntry& e);

struct Table {
  bool dos_label = false;  // sfdisk found a DOS partition table
  std::vector<TableEntry> entries;
  std::string dump;  // sfdisk's own words, for failure messages
};

// `sfdisk --dump IMAGE`.
Table read_table(const std::string& image);

// Checks the FAT volume of `size` blocks from block `start` of `image`:
// fsck.fat -n accepts a copy of it and names the FAT type, a file copied in
// with mcopy comes back byte for byte, and fsck.fat still accepts it with
// the file. Returns what went wrong, or nothing.
std::string check_volume(const std::string& image, uint64_t start, uint64_t size,
                         const std::string& fat_type, const std::string& work_dir);

// The bytes of `length` from `offset` of a file.
std::string read_bytes(const std::string& path, uint64_t offset, uint64_t length);

// Writes `bytes` at `offset` of a file (which must exist).
void write_bytes(const std::string& path, uint64_t offset, const std::string& bytes);

// `count` bytes of a fixed pseudo-random pattern drawn from `seed`.
std::string pattern(uint32_t seed, size_t count);

// Compares two files from byte `skip` on; empty when they agree, else where
// they part.
std::string compare_from(const std::string& a, const std::string& b, uint64_t skip);

}  // namespace ztest
