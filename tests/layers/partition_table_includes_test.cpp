// The partition-table module (app/partition_table*) is the record code
// without a screen: besides the standard headers it includes only its own
// files, so that nothing of app/app.h, ui/ or controller/ reaches it, not
// even through another application header.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/paths.h"

namespace {

namespace fs = std::filesystem;

bool InModule(const fs::path& file) {
  return file.filename().string().starts_with("partition_table");
}

// "FILE:LINE: #include ..." for each include of a module file in root/app
// that names anything but another module file: any quoted one, and one in
// angle brackets that names a folder of this tree (the build's include
// folders find those too).
std::vector<std::string> ForeignIncludes(const fs::path& root) {
  static const std::regex include_line(
      R"re(^\s*#\s*include\s*(?:"([^"]*)"|<((?:app|ui|controller|platform|machine|cli)/[^>]*)>))re");
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(root / "app")) {
    if (!entry.is_regular_file() || !InModule(entry.path())) continue;
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch m;
      if (!std::regex_search(line, m, include_line)) continue;
      const fs::path target = m[1].matched ? m[1].str() : m[2].str();
      if (target.parent_path() == "app" && InModule(target)) continue;
      found.push_back("app/" + entry.path().filename().string() + ":" + std::to_string(number) +
                      ": " + line);
    }
  }
  return found;
}

TEST(PartitionTableIncludes, ModuleIncludesOnlyItself) {
  const fs::path root = ztest::kSourceDir;
  ASSERT_TRUE(fs::exists(root / "app" / "partition_table.h"));
  for (const std::string& hit : ForeignIncludes(root)) ADD_FAILURE() << hit;
}

// The kinds of include the check must refuse, and those it must let
// through, in a planted tree.
TEST(PartitionTableIncludes, FindsForeignIncludesInAPlantedTree) {
  const fs::path root =
      fs::temp_directory_path() / ("zurar_partition_table_" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "app");
  std::ofstream(root / "app" / "partition_table.h")
      << "#pragma once\n#include <cstdint>\n#include \"app/app.h\"\n#include <ui/ui.h>\n";
  std::ofstream(root / "app" / "partition_table.cpp")
      << "#include \"app/partition_table.h\"\n#include \"ui/ui.h\"\n"
         "  #  include \"controller/controller.h\"\n#include \"app/fatlayout.h\"\n";
  std::ofstream(root / "app" / "editor.cpp") << "#include \"app/app.h\"\n#include \"ui/ui.h\"\n";
  const std::vector<std::string> found = ForeignIncludes(root);
  fs::remove_all(root);

  std::vector<std::string> sorted = found;
  std::sort(sorted.begin(), sorted.end());
  const std::vector<std::string> expected = {
      "app/partition_table.cpp:2: #include \"ui/ui.h\"",
      "app/partition_table.cpp:3:   #  include \"controller/controller.h\"",
      "app/partition_table.cpp:4: #include \"app/fatlayout.h\"",
      "app/partition_table.h:3: #include \"app/app.h\"",
      "app/partition_table.h:4: #include <ui/ui.h>",
  };
  EXPECT_EQ(sorted, expected);
}

}  // namespace
