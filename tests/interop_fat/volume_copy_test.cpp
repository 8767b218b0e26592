// mtools on a volume's copy in memory: what the user's own mtools settings
// would change does not reach it, the same tree gives the same bytes
// whatever order its files were made in, and a second copy changes nothing.
#include "platform/volume_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint64_t kVolumeBytes = 16 * 1024 * 1024;

// An empty FAT16 volume made by mkfs.fat, whole in a copy.
std::unique_ptr<plat::VolumeCopy> EmptyVolume(const ztest::TempDir& dir) {
  const std::string image = dir.file("empty.img");
  if (!fs::exists(image)) {
    std::ofstream(image).close();
    fs::resize_file(image, kVolumeBytes);
    const ztest::ProcessResult made =
        ztest::run_process("mkfs.fat", {"-F", "16", "-s", "1", "-i", "12345678", image},
                           {.limit = 60s, .merge_output = true});
    EXPECT_EQ(made.status, 0) << made.out;
  }
  const std::string bytes = ztest::read_file(image);
  auto copy = std::make_unique<plat::VolumeCopy>(bytes.size());
  EXPECT_TRUE(copy->add(0, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, true));
  return copy;
}

std::string Bytes(const plat::VolumeCopy& copy) {
  std::string bytes(kVolumeBytes, '\0');
  EXPECT_TRUE(copy.read(0, {reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()}));
  return bytes;
}

plat::HostTree Scan(const fs::path& root) {
  std::string error;
  auto tree = plat::scan_host_tree(root.string(), error);
  EXPECT_TRUE(tree) << error;
  return tree ? *tree : plat::HostTree{};
}

void Date(const fs::path& p) {
  constexpr time_t k1994 = 762523200;
  const timespec times[2] = {{k1994, 0}, {k1994, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// The files, made in the order given, all of one date.
void Make(const fs::path& root, const std::vector<std::string>& files) {
  for (const std::string& f : files) {
    fs::create_directories((root / f).parent_path());
    std::ofstream(root / f) << f;
  }
  for (const auto& e : fs::recursive_directory_iterator(root)) Date(e.path());
}

TEST(VolumeCopy, TheSameTreeGivesTheSameBytesAndASecondCopyChangesNothing) {
  ztest::TempDir dir;
  // The long name's alias would be LONGNA~1.TXT, and it sorts before that
  // name: the 8.3 name must go in first, or the alias would take it.
  const std::vector<std::string> files = {"LONGNAME FILE.TXT", "LONGNA~1.TXT", "b long name.txt",
                                          "SUB/Z.TXT", "SUB/y file.txt"};
  Make(dir.path() / "one", files);
  Make(dir.path() / "two", {files.rbegin(), files.rend()});

  const auto first = EmptyVolume(dir);
  ASSERT_EQ(first->copy_tree(Scan(dir.path() / "one")), "");
  ASSERT_EQ(first->set_label("SAME"), "");
  const auto second = EmptyVolume(dir);
  ASSERT_EQ(second->copy_tree(Scan(dir.path() / "two")), "");
  ASSERT_EQ(second->set_label("SAME"), "");
  const std::string made = Bytes(*first);
  EXPECT_TRUE(made == Bytes(*second));

  ASSERT_EQ(first->copy_tree(Scan(dir.path() / "one")), "");
  ASSERT_EQ(first->set_label("SAME"), "");
  EXPECT_TRUE(Bytes(*first) == made);
}

TEST(VolumeCopy, TheUsersMtoolsSettingsDoNotReachIt) {
  ztest::TempDir dir;
  Make(dir.path() / "tree", {"A long name.txt"});
  // Settings that would drop the long names and change how short ones are
  // made, in the user's configuration file and in the environment.
  fs::create_directories(dir.path() / "home");
  std::ofstream(dir.path() / "home" / ".mtoolsrc") << "mtools_no_vfat=1\nmtools_lower_case=1\n";
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", (dir.path() / "home").c_str(), 1);
  ::setenv("MTOOLS_NO_VFAT", "1", 1);
  ::setenv("MTOOLSRC", (dir.path() / "home" / ".mtoolsrc").c_str(), 1);
  const auto copy = EmptyVolume(dir);
  const std::string why = copy->copy_tree(Scan(dir.path() / "tree"));
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("MTOOLS_NO_VFAT");
  ::unsetenv("MTOOLSRC");
  ASSERT_EQ(why, "");

  const std::string image = dir.write("filled.img", Bytes(*copy));
  const ztest::ProcessResult listed = ztest::run_process(
      "mdir", {"-i", image, "-b", "::"}, {.env = {"MTOOLS_SKIP_CHECK=1"}, .limit = 60s});
  EXPECT_EQ(listed.out, "::/A long name.txt\n") << listed.err;
}

}  // namespace
