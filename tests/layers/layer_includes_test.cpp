// Layers point down only: every `#include "FOLDER/..."` in a layer's folder
// names the layer itself or one it may use. The build's include folders
// enforce the same for compiled units; this also reads headers no unit
// includes yet and includes inside disabled preprocessor branches.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/paths.h"

namespace {

namespace fs = std::filesystem;

// What each layer's folder may include, itself among them (the layer table
// of the top CMakeLists.txt).
const std::map<std::string, std::set<std::string>> kMayInclude = {
    {"platform", {"platform"}},
    {"image", {"image", "platform"}},
    {"machine", {"machine", "image", "platform"}},
    {"ui", {"ui", "platform"}},
    {"controller", {"controller", "platform"}},
    {"app", {"app", "controller", "ui", "platform"}},
    {"cli", {"cli", "app", "controller", "ui", "machine", "image", "platform"}},
};

// "FILE:LINE: #include ..." for each include under root that reaches
// outside what its layer may use. An include without a folder is the
// layer's own; one through ".." is counted as reaching out.
std::vector<std::string> UpwardIncludes(const fs::path& root) {
  static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"/]+)/[^"]*")re");
  std::vector<std::string> found;
  for (const auto& [layer, allowed] : kMayInclude) {
    if (!fs::is_directory(root / layer)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / layer)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      std::ifstream in(entry.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        std::smatch m;
        if (std::regex_search(line, m, include_line) && !allowed.contains(m[1].str()))
          found.push_back(fs::relative(entry.path(), root).string() + ":" + std::to_string(number) +
                          ": " + line);
      }
    }
  }
  return found;
}

TEST(LayerIncludes, NoLayerIncludesALayerAboveIt) {
  ASSERT_TRUE(fs::is_directory(fs::path(ztest::kSourceDir) / "ui"));
  for (const std::string& hit : UpwardIncludes(ztest::kSourceDir)) ADD_FAILURE() << hit;
}

// A small tree with one include of each kind the check must tell apart, so
// a check that could never fail would show here.
TEST(LayerIncludes, FindsAnUpwardIncludeInAPlantedTree) {
  const fs::path root = fs::temp_directory_path() / ("zurar_layers_" + std::to_string(getpid()));
  fs::remove_all(root);
  struct File {
    const char* path;
    const char* text;
  };
  const File files[] = {
      {"ui/planted.cpp",
       "#include <cstdio>\n#include \"ui/ui.h\"\n#include \"platform/video.h\"\n"
       "#include \"local.h\"\n#include \"app/app.h\"\n"},
      {"platform/planted.h", "#pragma once\n  #  include \"machine/machine.h\"\n"},
      {"app/planted.cpp", "#include \"controller/controller.h\"\n#include \"ui/ui.h\"\n"},
      {"controller/planted.cpp",
       "#include \"../app/app.h\"\n#include \"machine/adapter.h\"\n"
       "#include \"platform/ports.h\"\n#include \"ui/ui.h\"\n"},
  };
  for (const File& f : files) {
    fs::create_directories((root / f.path).parent_path());
    std::ofstream(root / f.path) << f.text;
  }
  const std::vector<std::string> found = UpwardIncludes(root);
  fs::remove_all(root);

  const std::vector<std::string> expected = {
      "controller/planted.cpp:1: #include \"../app/app.h\"",
      "controller/planted.cpp:2: #include \"machine/adapter.h\"",
      "controller/planted.cpp:4: #include \"ui/ui.h\"",
      "platform/planted.h:2:   #  include \"machine/machine.h\"",
      "ui/planted.cpp:5: #include \"app/app.h\"",
  };
  EXPECT_EQ(found, expected);
}

}  // namespace
