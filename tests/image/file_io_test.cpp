// The per-user folders the machine keeps images and undo journals in.
#include "image/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;

TEST(PrivateFolders, MadeWithTheirMissingParentsForTheUserAlone) {
  ztest::TempDir dir;
  const std::string folder = dir.file("a/b/c");
  std::string error;
  ASSERT_TRUE(image::make_private_folders(folder, error)) << error;
  for (const char* made : {"a", "a/b", "a/b/c"}) {
    struct stat st {};
    ASSERT_EQ(::stat(dir.file(made).c_str(), &st), 0) << made;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << made;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }
  // A second run finds them there.
  EXPECT_TRUE(image::make_private_folders(folder, error)) << error;
}

TEST(PrivateFolders, AFileInTheWayIsNamed) {
  struct Case {
    const char* file;    // made as a regular file first
    const char* folder;  // then asked for
    const char* error;   // the start of the message, after the folder
  };
  const Case cases[] = {
      {"x", "x", "x: not a folder"},
      {"x", "x/y", "x/y: cannot create the folder: "},
      {"x", "x/y/z", "x/y: cannot create the folder: "},
  };
  for (const Case& c : cases) {
    ztest::TempDir dir;
    dir.write(c.file, "");
    // The look at the start says what the making at the first write would.
    std::string looked;
    EXPECT_FALSE(image::private_folders_possible(dir.file(c.folder), looked)) << c.folder;
    EXPECT_EQ(looked.rfind(dir.file(c.error), 0), 0u) << looked;
    std::string error;
    EXPECT_FALSE(image::make_private_folders(dir.file(c.folder), error)) << c.folder;
    EXPECT_EQ(error.rfind(dir.file(c.error), 0), 0u) << error;
  }
}

TEST(PrivateFolders, LookingMakesNothing) {
  ztest::TempDir dir;
  std::string error;
  EXPECT_TRUE(image::private_folders_possible(dir.file("a/b/c"), error)) << error;
  EXPECT_FALSE(fs::exists(dir.file("a")));
  ASSERT_TRUE(image::make_private_folders(dir.file("a/b"), error)) << error;
  EXPECT_TRUE(image::private_folders_possible(dir.file("a/b"), error)) << error;
  EXPECT_TRUE(image::private_folders_possible(dir.file("a/b/c"), error)) << error;
  EXPECT_FALSE(fs::exists(dir.file("a/b/c")));
}

}  // namespace
