// The names the disk menu shows for disks given without product=: made
// from the image's file name so that images are told apart.
#include <gtest/gtest.h>

#include "machine/builder.h"
#include "support/documented_limits.h"

namespace {

machine::MachineDescription machine_of(const std::vector<std::vector<std::string>>& adapters) {
  machine::MachineDescription d;
  int slot = 1;
  for (const auto& paths : adapters) {
    machine::AdapterDescription a;
    a.config.slot = slot++;
    int target = 0;
    for (const std::string& p : paths) {
      machine::DiskDescription disk;
      disk.target = target++;
      // "name=PRODUCT" stands for a disk given with product=.
      if (auto eq = p.find('='); eq != std::string::npos) {
        disk.path = p.substr(0, eq);
        disk.product = p.substr(eq + 1);
      } else {
        disk.path = p;
      }
      a.disks.push_back(disk);
    }
    d.adapters.push_back(a);
  }
  return d;
}

TEST(DiskNames, OneDiskNamedAfterItsImage) {
  const std::pair<std::string, std::string> cases[] = {
      {"/tmp/a.img", "a.img"},
      {"a.img", "a.img"},
      {"/x/fifteen-chars.i", "fifteen-chars.i"},
      // Too long: the extension goes first where that is enough...
      {"/var/slot1-target0.img", "slot1-target0"},
      // ...else the name keeps its end, where names made in a row differ.
      {"/tmp/project-alpha-disk1.img", "~lpha-disk1.img"},
      {"/tmp/a-very-long-name-without-dot", "~me-without-dot"},
      // One word, printable ASCII.
      {"/tmp/my disk.img", "my_disk.img"},
      // A '?' for each character that is not: two bytes of UTF-8 are one,
      // a stray byte is one; the width counts them so.
      {"/tmp/d\xc3\xa9.img", "d?.img"},
      {"/tmp/d\xa9\xe2\x82\xac\x01.img", "d???.img"},
      {"/tmp/\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9-disk.img",
       "????????"
       "-disk"},
      {"/tmp/dir/", "VIRTUAL DISK"},
  };
  for (const auto& [path, product] : cases) {
    auto names = machine::disk_products(machine_of({{path}}));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], product) << path;
    EXPECT_LE(names[0].size(), ztest::documented::kProductNameChars) << path;
  }
}

TEST(DiskNames, LookAlikesAreNumbered) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> machine;
    std::vector<std::string> names;  // in the description's order
  };
  const Case cases[] = {
      {"long names that differ early",
       {{"/p/project-alpha-disk1.img", "/p/project-alpha-disk2.img"}},
       {"~lpha-disk1.img", "~lpha-disk2.img"}},
      {"long names with the same end",
       {{"/p/first-copy-of-the-disk.img", "/p/second-copy-of-the-disk.img"}},
       {"~f-the-disk.i#1", "~f-the-disk.i#2"}},
      {"the same file name in two folders, on two adapters",
       {{"/a/disk.img"}, {"/b/disk.img", "/b/other.img"}},
       {"disk.img#1", "disk.img#2", "other.img"}},
      {"a product given is kept; the image named alike is numbered",
       {{"/a/disk.img=disk.img", "/b/disk.img"}},
       {"disk.img", "disk.img#2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto names = machine::disk_products(machine_of(c.machine));
    EXPECT_EQ(names, c.names);
  }
}

}  // namespace
