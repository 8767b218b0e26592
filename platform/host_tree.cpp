/*
 * Reads a folder of the host with all it holds into a list of folders and entries, and works out
 * the room that list takes on a FAT volume. scan_host_tree() checks the root and starts the
 * recursive Scan::folder(), which has each entry checked, sorts them, stores the folder and then
 * descends. The first fault ends the whole scan with one message and no tree. The two counting
 * functions at the end work on a finished tree and rely on its first folder being the root.
 */
#include "platform/host_tree.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace plat {
namespace {

// A FAT volume's long names are UTF-16, at most this many units.
constexpr size_t kMaxLongNameUnits = 255;
constexpr std::string_view kForbidden = "\"*/:<>?\\|";
// DOS takes these names, with no extension, for its devices.
constexpr const char* kDeviceNames[] = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

// Folds only a to z, whatever the locale; the bytes of other UTF-8 characters pass unchanged.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// UTF-16 units of a UTF-8 name; nothing when it is not UTF-8.
std::optional<size_t> utf16_units(std::string_view s) {
  size_t units = 0;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is 14, so
    // three. A continuation byte in this place gives 0 and is refused.
    const size_t length = b < 0x80         ? 1
                          : (b >> 5) == 6  ? 2
                          : (b >> 4) == 14 ? 3
                          : (b >> 3) == 30 ? 4
                                           : 0;
    if (length == 0 || i + length > s.size()) return std::nullopt;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return std::nullopt;
    // A four-byte form stands for a code point above U+FFFF, which UTF-16 writes as a surrogate
    // pair.
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

bool short_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

// A part without letters, such as "123" or an empty extension, counts as one case.
bool one_case(std::string_view part) {
  const bool low =
      std::any_of(part.begin(), part.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  const bool up =
      std::any_of(part.begin(), part.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  return !(low && up);
}

// A name that is a short name as it stands: up to eight characters, a
// dot and up to three, each part in one case.
bool is_short_name(std::string_view name) {
  // The split is at the first dot. "README.TXT" and "readme.txt" pass; ".profile" fails on its
  // empty base, "a.b.c" because short_char() refuses the dot left in "b.c", and "Readme.txt" on
  // its mixed case.
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  if (!std::all_of(base.begin(), base.end(), short_char) ||
      !std::all_of(ext.begin(), ext.end(), short_char))
    return false;
  return one_case(base) && one_case(ext);
}

std::string kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a file";
}

struct DirClose {
  void operator()(DIR* d) const { ::closedir(d); }
};

// The state of one scan, shared by all levels of the recursion. Once a method returns false,
// `error` holds the reason and the tree is incomplete.
struct Scan {
  HostTree tree;
  std::string error;
  // The folders from the root to the one being read, to find a link back.
  std::vector<std::pair<dev_t, ino_t>> path;

  bool fail(const std::string& where, const std::string& what) {
    error = where + ": " + what;
    return false;
  }

  bool entry(const std::string& host, const std::string& name, HostEntry& e, struct stat& st) {
    // stat() follows links, so a link to a file is listed under the link's name with the target's
    // size and time.
    if (::stat(host.c_str(), &st) != 0) {
      if (errno == ELOOP) return fail(host, "a symbolic link loop");
      struct stat link {};
      if (errno == ENOENT && ::lstat(host.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        return fail(host, "a symbolic link to nothing");
      return fail(host, std::strerror(errno));
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
      return fail(host, kind_of(st.st_mode) + ": only files and folders can be copied");
    if (const std::string why = fat_name_fault(name); !why.empty()) return fail(host, why);
    e.name = name;
    e.host_path = host;
    e.folder = S_ISDIR(st.st_mode);
    e.bytes = e.folder ? 0 : static_cast<uint64_t>(st.st_size);
    e.modified = st.st_mtim.tv_sec;
    return true;
  }

  // Device and inode together identify a folder however it was reached. Only the folders above
  // this one are compared, so two links side by side to one folder are both read, while a link to
  // a parent is refused.
  bool folder(const std::string& host, const std::string& volume_path, const struct stat& st) {
    for (const auto& [dev, ino] : path)
      if (dev == st.st_dev && ino == st.st_ino)
        return fail(host, "a symbolic link loop (it leads back to a folder that holds it)");
    const std::unique_ptr<DIR, DirClose> dir(::opendir(host.c_str()));
    if (!dir) return fail(host, std::strerror(errno));
    path.emplace_back(st.st_dev, st.st_ino);
    HostFolder f{volume_path, {}};
    std::vector<struct stat> stats;
    // readdir() returns null both at the end and on an error; errno tells the two apart.
    errno = 0;
    while (const dirent* d = ::readdir(dir.get())) {
      const std::string name = d->d_name;
      if (name == "." || name == "..") continue;
      HostEntry e;
      struct stat est {};
      if (!entry(host + "/" + name, name, e, est)) return false;
      f.entries.push_back(std::move(e));
      stats.push_back(est);
    }
    if (errno != 0) return fail(host, std::strerror(errno));
    // Sorting comes before the folder is stored, because the stored order is also the order in
    // which subfolders are visited.
    if (!order(host, f)) return false;
    const size_t at = tree.folders.size();
    tree.folders.push_back(f);
    for (const HostEntry& e : tree.folders[at].entries) {
      if (!e.folder) {
        tree.file_bytes += e.bytes;
        tree.files++;
      }
    }
    // Subfolders are read after their folder is in the list, so that each
    // folder comes before what it holds.
    const std::vector<HostEntry> entries = tree.folders[at].entries;
    // The loop runs over a copy because each recursive call appends to tree.folders, which can
    // move its elements and would leave a reference into them dangling.
    for (const HostEntry& e : entries) {
      if (!e.folder) continue;
      struct stat sub {};
      if (::stat(e.host_path.c_str(), &sub) != 0) return fail(e.host_path, std::strerror(errno));
      // The root's volume path is empty, so its subfolder DOCS becomes "/DOCS" and one below that
      // "/DOCS/OLD".
      if (!folder(e.host_path, volume_path + "/" + e.name, sub)) return false;
    }
    // Taken off so that a sibling read later is not compared with this folder. Failed returns skip
    // this, as the scan ends with them.
    path.pop_back();
    return true;
  }

  // Short names first, then long ones, each in byte order; two names that
  // a FAT volume takes for one are refused.
  bool order(const std::string& host, HostFolder& f) {
    std::sort(f.entries.begin(), f.entries.end(), [](const HostEntry& a, const HostEntry& b) {
      const bool sa = is_short_name(a.name), sb = is_short_name(b.name);
      return sa != sb ? sa : a.name < b.name;
    });
    // The pointers into f.entries hold because the entries are already sorted and do not move
    // again. Sorting the folded names puts equal ones side by side: "Readme.txt" and "README.TXT"
    // both become "README.TXT", so comparing neighbours finds every clash.
    std::vector<std::pair<std::string, const HostEntry*>> folded;
    for (const HostEntry& e : f.entries) folded.emplace_back(upper(e.name), &e);
    std::sort(folded.begin(), folded.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t k = 1; k < folded.size(); ++k)
      if (folded[k].first == folded[k - 1].first)
        return fail(host + "/" + folded[k].second->name,
                    "the same name on a FAT volume as " + host + "/" + folded[k - 1].second->name +
                        " (FAT names do not tell case apart)");
    return true;
  }
};

}  // namespace

// Gives the reason a name is refused, or an empty text when it is accepted. The name must not be
// empty, since its last character is looked at.
std::string fat_name_fault(const std::string& name) {
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return "a name with a control character cannot be a FAT name";
    if (kForbidden.find(c) != std::string_view::npos)
      return std::string("a FAT name cannot hold '") + c + "'";
  }
  const std::optional<size_t> units = utf16_units(name);
  if (!units) return "the name is not UTF-8";
  if (*units > kMaxLongNameUnits) return "a FAT name holds at most 255 characters";
  if (name.back() == '.' || name.back() == ' ') return "a FAT name cannot end in a dot or a blank";
  const std::string up = upper(name);
  // The whole name is compared after folding, so "nul" is refused and "nul.txt" is not.
  for (const char* device : kDeviceNames)
    if (up == device) return "DOS keeps the name " + up + " for a device";
  return {};
}

std::optional<HostTree> scan_host_tree(const std::string& root, std::string& error) {
  Scan scan;
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) {
    error = root + ": " + (errno == ENOENT ? std::string("no such folder") : std::strerror(errno));
    return std::nullopt;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = root + ": not a folder";
    return std::nullopt;
  }
  if (!scan.folder(root, "", st)) {
    error = scan.error;
    return std::nullopt;
  }
  return std::move(scan.tree);
}

uint64_t host_tree_root_entries(const HostTree& tree) {
  constexpr size_t kLongNameUnitsPerEntry = 13;
  uint64_t entries = 0;
  if (tree.folders.empty()) return 0;
  for (const HostEntry& e : tree.folders.front().entries) {
    entries++;
    // A long name takes extra entries of 13 units each, rounded up, besides its short one:
    // "Holiday photos.txt" has 18 units, (18 + 12) / 13 = 2, so 3 entries in all.
    if (!is_short_name(e.name))
      entries +=
          (utf16_units(e.name).value_or(0) + kLongNameUnitsPerEntry - 1) / kLongNameUnitsPerEntry;
  }
  return entries;
}

uint64_t host_tree_clusters(const HostTree& tree, uint32_t cluster_bytes) {
  // The root is left out, and each other folder counts as one cluster.
  uint64_t clusters = tree.folders.empty() ? 0 : tree.folders.size() - 1;
  for (const HostFolder& f : tree.folders)
    for (const HostEntry& e : f.entries)
      if (!e.folder) clusters += (e.bytes + cluster_bytes - 1) / cluster_bytes;
  return clusters;
}

}  // namespace plat
