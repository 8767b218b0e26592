// Layout files: one disk's partition table as text a person can read and
// edit (what --dump prints and --apply reads), and the --list --json
// document read as a layout too.
//
//   # any comment
//   family=480 cylinders=2216
//   slot=0 type=DOS start=0 end=1023 active=no format=FAT16
//   slot=1 type=ZIDAZUR start=1024 end=2215 active=no format=none
//   slot=2 type=0x83 lba_start=2048 lba_length=100000 keep
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "app/apply_layout.h"
#include "app/listing.h"

namespace cli {

struct LayoutFile {
  std::string name;  // as given, for messages
  DiskLayout layout{};
  int line_of_slot[4] = {};  // the line that gives each slot (0: none does)
  int header_line = 0;
};

// A layout file larger than this is not a layout.
inline constexpr size_t kMaxLayoutFileBytes = 64 * 1024;

// Reads the layout in `text` (the text form, or the JSON listing of one
// disk), and checks it as the creation dialog would on a disk of the
// header's cylinders. On a fault gives nothing and sets `error` to
// "NAME:LINE: what is wrong".
std::optional<LayoutFile> parse_layout(std::string_view text, const std::string& name,
                                       std::string& error);
// The same from a file ("-": standard input).
std::optional<LayoutFile> read_layout(const std::string& path, std::string& error);

// The text form of a disk's layout, with a comment naming `image`.
std::string layout_text(const DiskLayout& layout, const ListedDisk& disk, const std::string& image);

// "slot 1: Overlapping Partitions! (cylinders 500 to 900 meet slot 0)": a
// fault of the layout on a disk of `cylinders` cylinders.
std::string layout_fault_text(const DiskLayout& layout, const LayoutFault& fault,
                              uint32_t cylinders);

}  // namespace cli
