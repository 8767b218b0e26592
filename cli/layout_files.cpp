/*
 * Words each fault in a layout line's files= and label= as text, where an empty string means none
 * was found. The folder check scans the host tree, works out the FAT volume from the line's entry,
 * then compares the clusters and root entries needed with what that volume has. No state is kept
 * between calls.
 */
#include "cli/layout_files.h"

#include <algorithm>

#include "app/fatlayout.h"
#include "platform/child_process.h"
#include "platform/host_tree.h"

namespace cli {
namespace {

// Characters DOS does not take in a volume label (besides lower case and
// controls); a blank inside would end the layout's word.
constexpr std::string_view kNotInLabel = "\"*+,./:;<=>?[\\]| ";

// Rounds up, so 1 byte reads as "1 KiB" and 1025 bytes as "2 KiB".
std::string kib(uint64_t bytes) { return std::to_string((bytes + 1023) / 1024) + " KiB"; }

}  // namespace

std::string volume_fill_tools_fault() {
  for (const char* tool : {"mcopy", "mmd", "mlabel", "mdir"})
    if (plat::find_program(tool).empty())
      return std::string(tool) + " is not installed: files= and label= need mtools";
  return {};
}

std::string volume_label_fault(std::string_view label) {
  if (label.empty()) return "an empty label: leave label= out";
  if (label.size() > static_cast<size_t>(kVolumeLabelChars))
    return "a volume label holds at most 11 characters, not " + std::to_string(label.size());
  for (char c : label) {
    // Where char is signed, a byte such as 0xE9 would be negative; the cast keeps it at 233 for
    // the range test.
    const auto b = static_cast<unsigned char>(c);
    if (c >= 'a' && c <= 'z')
      return "a volume label is in upper case ('" + std::string(1, c) + "')";
    if (b < 0x20 || b >= 0x7F) return "a volume label is printable ASCII";
    if (kNotInLabel.find(c) != std::string_view::npos)
      return std::string("a volume label cannot hold '") + c + "'";
  }
  return {};
}

std::string files_folder(const std::string& layout_name, const std::string& value) {
  if (value.starts_with('/') || layout_name == "-") return value;
  const size_t slash = layout_name.rfind('/');
  // The slash is kept: "sets/a.txt" with "files" gives "sets/files". A layout name without a slash
  // leaves the value as it is.
  return slash == std::string::npos ? value : layout_name.substr(0, slash + 1) + value;
}

std::string volume_files_fault(const LayoutEntry& e) {
  std::string error;
  const std::optional<plat::HostTree> tree = plat::scan_host_tree(e.Files, error);
  if (!tree) return error;
  FatLayout volume;
  if (!LayoutFatLayout(&e, &volume)) return {};  // the volume's own fault is said by the check
  const uint32_t cluster_bytes = uint32_t{volume.SectorsPerCluster} * kBytesPerSector;
  // Counted in clusters rather than bytes because a file on a FAT volume takes up whole clusters.
  const uint64_t needs = plat::host_tree_clusters(*tree, cluster_bytes);
  if (needs > volume.DataClusters)
    return std::string(e.Files) + ": " + std::to_string(tree->files) +
           (tree->files == 1 ? " file of " : " files of ") + kib(tree->file_bytes) + " take " +
           std::to_string(needs) + " clusters of " + kib(cluster_bytes) + "; the volume holds " +
           std::to_string(volume.DataClusters);
  // The root directory of a FAT12 or FAT16 volume has a fixed size, so it can fill up while
  // clusters are still free. A label uses one of its entries too.
  const uint64_t root = plat::host_tree_root_entries(*tree) + (e.Label[0] != '\0' ? 1 : 0);
  if (root > kRootDirEntries)
    return std::string(e.Files) + ": its names take " + std::to_string(root) +
           " entries of the root directory, which holds " + std::to_string(kRootDirEntries) +
           " (put some into a folder)";
  return {};
}

}  // namespace cli
