// A host folder's tree as it goes into a FAT volume: every folder and file
// below it, checked for what a FAT volume cannot hold (special files,
// symlink loops, names no FAT name can be, names that are one on a FAT
// volume), in the order they are copied.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plat {

struct HostEntry {
  std::string name;       // as on the host, and as the long name on the volume
  std::string host_path;  // where it is read from
  bool folder = false;
  uint64_t bytes = 0;    // a file's size
  int64_t modified = 0;  // seconds since 1970, as the host has it
};

// One folder and what it holds. Names that are already short (8.3) names
// come first, so that the short aliases of the long ones are made around
// them and never take one of their names.
struct HostFolder {
  std::string volume_path;  // "" for the volume's root, else "/A/B"
  std::vector<HostEntry> entries;
};

struct HostTree {
  std::vector<HostFolder> folders;  // the root first, each folder before those it holds
  uint64_t file_bytes = 0;
  uint64_t files = 0;
};

// Reads the tree below `root`. Symbolic links are followed. On a fault
// gives nothing and sets `error` to "PATH: what is wrong".
std::optional<HostTree> scan_host_tree(const std::string& root, std::string& error);

// Why `name` cannot be a long name on a FAT volume, or "" when it can.
std::string fat_name_fault(const std::string& name);

// Clusters of `cluster_bytes` bytes the tree takes at least: each file's
// data, and one cluster for each folder below the root.
uint64_t host_tree_clusters(const HostTree& tree, uint32_t cluster_bytes);

// Directory entries the root's names take: one each, and one more for
// every 13 characters of a name that is not a short name as it stands.
uint64_t host_tree_root_entries(const HostTree& tree);

}  // namespace plat
