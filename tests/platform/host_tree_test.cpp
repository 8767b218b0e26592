// A host folder read for a FAT volume: the order things are copied in, and
// each thing a FAT volume cannot take, refused by its path.
#include "platform/host_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;

// Missing parent folders are made on the way, so a test need not create the root first. Called on
// the root itself, it makes the root a plain file. The size matters where bytes and clusters are
// added up.
void File(const fs::path& p, size_t bytes = 1) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

// Keeps the order of the scan, which is what the caller compares.
std::vector<std::string> Names(const plat::HostFolder& f) {
  std::vector<std::string> names;
  for (const plat::HostEntry& e : f.entries) names.push_back(e.name);
  return names;
}

// The files are created in an order unlike the expected one, with long names mixed among the
// short, so the order must come from the scan.
TEST(HostTree, FoldersComeBeforeWhatTheyHoldAndShortNamesFirst) {
  ztest::TempDir dir;
  const fs::path root = dir.path() / "root";
  File(root / "zeta.txt", 10);
  File(root / "A long name.txt", 3000);
  File(root / "README.TXT", 5);
  File(root / "SUB" / "DEEP.TXT", 7);
  File(root / "Long Folder" / "inner.txt", 1);
  std::string error;
  const auto tree = plat::scan_host_tree(root.string(), error);
  ASSERT_TRUE(tree) << error;
  // Stops the test here if the count is wrong, since the folders are indexed below.
  ASSERT_EQ(tree->folders.size(), 3u);
  EXPECT_EQ(tree->folders[0].volume_path, "");
  // 8.3 names (in either case) first, so that no short alias of a long
  // name takes one of theirs.
  EXPECT_EQ(Names(tree->folders[0]), (std::vector<std::string>{"README.TXT", "SUB", "zeta.txt",
                                                               "A long name.txt", "Long Folder"}));
  // Folders follow the order of their entries in the root: SUB has a short name and comes before
  // Long Folder.
  EXPECT_EQ(tree->folders[1].volume_path, "/SUB");
  EXPECT_EQ(tree->folders[2].volume_path, "/Long Folder");
  EXPECT_EQ(tree->files, 5u);
  EXPECT_EQ(tree->file_bytes, 10u + 3000 + 5 + 7 + 1);
  // Clusters of 2 KiB: 3000 bytes take two, each other file one, and each
  // folder below the root one.
  EXPECT_EQ(plat::host_tree_clusters(*tree, 2048), 2u + 4 + 2);
}

// A fault to build and the error it must give. make() gets a root that does not exist yet, and the
// "missing" case leaves it so.
struct Refusal {
  const char* name;
  void (*make)(const fs::path& root);
  const char* where;  // below the root; "" for the root itself
  const char* says;
};

const Refusal kRefusals[] = {
    {"missing", [](const fs::path&) {}, "", "no such folder"},
    {"a file, not a folder", [](const fs::path& r) { File(r); }, "", "not a folder"},
    {"two names one in FAT", [](const fs::path& r) { File(r / "Read.me"), File(r / "READ.ME"); },
     "read.me", "the same name on a FAT volume as"},
    {"a loop",
     [](const fs::path& r) {
       // The target is relative to the folder holding the link, so A/B leads back to the root.
       // Following it would give A/B/A/B and so on without end.
       fs::create_directories(r / "A");
       fs::create_directory_symlink("..", r / "A" / "B");
     },
     "A/B", "a symbolic link loop"},
    {"a link to itself",
     [](const fs::path& r) {
       // The root is made here because no File() call does it.
       fs::create_directories(r);
       // Unlike A/B above, which resolves to a real folder, this link cannot be resolved at all.
       fs::create_symlink("SELF", r / "SELF");
     },
     "SELF", "a symbolic link loop"},
    {"a link to nothing",
     [](const fs::path& r) {
       fs::create_directories(r);
       // GONE is never created, so the link exists but its target does not.
       fs::create_symlink("GONE", r / "LINK");
     },
     "LINK", "a symbolic link to nothing"},
    {"a named pipe",
     [](const fs::path& r) {
       // Opening a pipe for reading waits for a writer, so it has to be recognized by its type and
       // not by trying to read it.
       fs::create_directories(r);
       ::mkfifo((r / "PIPE").c_str(), 0644);
     },
     "PIPE", "a named pipe"},
    {"a colon", [](const fs::path& r) { File(r / "a:b"); }, "a:b", "cannot hold ':'"},
    {"a device name", [](const fs::path& r) { File(r / "D" / "aux"); }, "D/aux", "AUX"},
};

TEST(HostTree, WhatAFatVolumeCannotTakeIsNamedByItsPath) {
  for (const Refusal& c : kRefusals) {
    SCOPED_TRACE(c.name);
    ztest::TempDir dir;
    const fs::path root = dir.path() / "root";
    c.make(root);
    std::string error;
    EXPECT_FALSE(plat::scan_host_tree(root.string(), error));
    // An empty where is handled apart because root / "" would add a trailing slash to the path.
    const std::string where =
        std::string(c.where).empty() ? root.string() : (root / c.where).string();
    // "a:b" and "Read.me": the path is the one that meets the other.
    EXPECT_NE(error.find(std::string(c.where) == "read.me" ? (root / "Read.me").string() : where),
              std::string::npos)
        << error;
    // The path and the reason are looked for separately, so the wording around them is free to
    // change.
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(HostTree, FatNameRules) {
  const std::pair<const char*, bool> cases[] = {
      {"README.TXT", true},   {"Read me first.txt", true},
      {"é.txt", true},        {"con.txt", true},
      {"CON", false},         {"com1", false},
      {"what?", false},       {"a\"b", false},
      {"back\\slash", false}, {"pipe|x", false},
      {"trailing.", false},   {"blank ", false},
      {"tab\there", false},   {"\xff\xfe", false},
      {"<x>", false},
  };
  // An empty fault means the name is accepted. CON is refused but con.txt passes, and com1 shows
  // that device names are matched in either case.
  for (const auto& [name, ok] : cases)
    EXPECT_EQ(plat::fat_name_fault(name).empty(), ok) << name << ": " << plat::fat_name_fault(name);
  // The longest name allowed is 255 characters, and one more is refused.
  EXPECT_TRUE(plat::fat_name_fault(std::string(255, 'a')).empty());
  EXPECT_FALSE(plat::fat_name_fault(std::string(256, 'a')).empty());
}

}  // namespace
