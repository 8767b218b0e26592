// The documents a newcomer reads: the manual page renders cleanly, `zurar
// --help`, the manual page and the README name the same options, and the
// README's pictures are there.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "support/files.h"
#include "support/long_options.h"
#include "support/paths.h"
#include "support/run_process.h"

namespace {

const std::string kSource = ZURAR_SOURCE_DIR;

std::string manual_text() {
  // The page's source with troff's escaped hyphens as plain ones.
  std::string page = ztest::read_file(kSource + "/docs/zurar.1");
  return std::regex_replace(page, std::regex(R"(\\-)"), "-");
}

TEST(Docs, ManualPageRendersWithoutWarnings) {
  ztest::ProcessResult r =
      ztest::run_process("groff", {"-man", "-Tutf8", "-ww", "-z", kSource + "/docs/zurar.1"},
                         {.limit = std::chrono::seconds(60), .merge_output = true});
  EXPECT_EQ(r.status, 0) << r.error << r.out;
  EXPECT_EQ(r.out, "");
}

TEST(Docs, HelpManualPageAndReadmeNameTheSameOptions) {
  ztest::ProcessResult help = ztest::run_process(ZURAR_BINARY, {"--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  const std::set<std::string> expected{
      "adapter", "disk", "create", "format", "machine", "mono",  "keys",    "screen", "list",
      "json",    "undo", "force",  "dump",   "family",  "apply", "dry-run", "help",   "version"};
  EXPECT_EQ(ztest::long_options_in(help.out), expected) << help.out;
  // The other two also show other tools' options (sfdisk --dump).
  for (const std::string& doc : {manual_text(), ztest::read_file(kSource + "/README.md")}) {
    const std::set<std::string> named = ztest::long_options_in(doc);
    for (const std::string& o : expected) EXPECT_TRUE(named.count(o)) << "--" << o;
  }

  std::istringstream lines(help.out);
  for (std::string line; std::getline(lines, line);)
    EXPECT_LE(line.size(), 80u) << "too wide for a terminal: " << line;
}

TEST(Docs, EveryPictureTheReadmeShowsIsThereAndEveryPictureIsShown) {
  const std::string readme = ztest::read_file(kSource + "/README.md");
  static const std::regex kPicture(R"(\(docs/pictures/([a-z0-9-]+\.svg)\))");
  std::set<std::string> shown;
  for (auto it = std::sregex_iterator(readme.begin(), readme.end(), kPicture);
       it != std::sregex_iterator(); ++it)
    shown.insert((*it)[1].str());
  EXPECT_GE(shown.size(), 6u);
  std::set<std::string> present;
  for (const auto& e : std::filesystem::directory_iterator(kSource + "/docs/pictures"))
    present.insert(e.path().filename().string());
  EXPECT_EQ(shown, present);
  for (const std::string& p : present) {
    const std::string svg = ztest::read_file(kSource + "/docs/pictures/" + p);
    EXPECT_EQ(svg.rfind("<svg ", 0), 0u) << p;
    // Made from a real snapshot: the title bar is in every picture.
    EXPECT_NE(svg.find("Corvane Zurar Utility V1.4"), std::string::npos) << p;
  }
}

}  // namespace
