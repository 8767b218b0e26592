// Files read by code that has no screen (the layout parser, the listing's
// records) include, directly or through any header of ours, nothing of the
// screen or the adapters: no ui/, no controller/, no platform/video.h and no
// app/app.h, which brings all three. A header that starts to include one of
// them makes every reader of the records a user of the whole program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/paths.h"

namespace {

namespace fs = std::filesystem;

// Every file of ours that `file` (a path below root) includes, directly or
// through another, as paths below root. An include that names no file of
// the tree (a standard or outside header) is not followed.
std::set<std::string> IncludeClosure(const fs::path& root, const std::string& file) {
  static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]*)")re");
  std::set<std::string> seen;
  std::vector<std::string> pending{file};
  while (!pending.empty()) {
    const std::string current = pending.back();
    pending.pop_back();
    std::ifstream in(root / current);
    std::string line;
    while (std::getline(in, line)) {
      std::smatch m;
      if (!std::regex_search(line, m, include_line)) continue;
      const std::string target = m[1].str();
      if (!fs::exists(root / target) || !seen.insert(target).second) continue;
      pending.push_back(target);
    }
  }
  return seen;
}

bool Forbidden(const std::string& path) {
  return path.starts_with("ui/") || path.starts_with("controller/") || path == "platform/video.h" ||
         path == "app/app.h";
}

std::vector<std::string> ForbiddenIn(const fs::path& root, const std::string& file) {
  std::vector<std::string> found;
  for (const std::string& path : IncludeClosure(root, file))
    if (Forbidden(path)) found.push_back(path);
  return found;
}

TEST(HeaderClosure, ScreenlessFilesReachNoScreen) {
  const fs::path root = ztest::kSourceDir;
  for (const char* file : {"cli/layout_file.cpp", "cli/layout_file.h", "app/listing.h"}) {
    ASSERT_TRUE(fs::exists(root / file)) << file;
    for (const std::string& hit : ForbiddenIn(root, file))
      ADD_FAILURE() << file << " includes " << hit;
  }
}

// A planted tree where the screen comes in two headers deep, beside one
// that is clean, and a cycle that must not loop.
TEST(HeaderClosure, FindsAScreenHeaderIncludedThroughAnother) {
  const fs::path root =
      fs::temp_directory_path() / ("zurar_header_closure_" + std::to_string(getpid()));
  fs::remove_all(root);
  for (const char* dir : {"app", "cli", "ui"}) fs::create_directories(root / dir);
  std::ofstream(root / "cli" / "parser.cpp")
      << "#include \"cli/parser.h\"\n#include <string>\n#include \"app/records.h\"\n";
  std::ofstream(root / "cli" / "parser.h") << "#pragma once\n#include \"app/records.h\"\n";
  std::ofstream(root / "app" / "records.h")
      << "#pragma once\n  #  include \"app/more.h\"\n#include \"cli/parser.h\"\n";
  std::ofstream(root / "app" / "more.h") << "#pragma once\n#include \"ui/ui.h\"\n";
  std::ofstream(root / "app" / "clean.h") << "#pragma once\n#include \"app/gone.h\"\n";
  std::ofstream(root / "ui" / "ui.h") << "#pragma once\n";
  const std::vector<std::string> deep = ForbiddenIn(root, "cli/parser.cpp");
  const std::vector<std::string> clean = ForbiddenIn(root, "app/clean.h");
  fs::remove_all(root);

  EXPECT_EQ(deep, std::vector<std::string>{"ui/ui.h"});
  EXPECT_TRUE(clean.empty());
}

}  // namespace
