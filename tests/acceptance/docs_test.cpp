// The documents a newcomer reads: the manual page renders cleanly, `zurar
// --help`, the manual page and the README name the same options, and the
// README's pictures are there and its links lead somewhere.
#include <gtest/gtest.h>

#include <cctype>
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
  const std::set<std::string> expected{"adapter", "disk",    "create", "format", "machine",
                                       "mono",    "keys",    "screen", "list",   "json",
                                       "undo",    "force",   "dump",   "family", "sfdisk",
                                       "apply",   "dry-run", "no-act", "help",   "version"};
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

// A heading's anchor as GitHub makes it: lower case, blanks as hyphens,
// other punctuation dropped.
std::string anchor_of(const std::string& heading) {
  std::string out;
  for (unsigned char c : heading) {
    if (std::isalnum(c) || c == '-' || c == '_' || c >= 0x80)
      out += static_cast<char>(std::tolower(c));
    else if (c == ' ')
      out += '-';
  }
  return out;
}

// Every link within the README leads to a heading, and no two headings share
// an anchor (a second one would get "-1" and the links would land on the
// first).
TEST(Docs, EveryLinkInTheReadmeLeadsToItsOwnHeading) {
  const std::string readme = ztest::read_file(kSource + "/README.md");
  std::istringstream lines(readme);
  std::set<std::string> anchors;
  for (std::string line; std::getline(lines, line);) {
    const size_t text = line.find_first_not_of('#');
    if (text == 0 || text == std::string::npos || line[text] != ' ') continue;
    EXPECT_TRUE(anchors.insert(anchor_of(line.substr(text + 1))).second) << line;
  }
  static const std::regex kLink(R"(\]\(#([^)]+)\))");
  int links = 0;
  for (auto it = std::sregex_iterator(readme.begin(), readme.end(), kLink);
       it != std::sregex_iterator(); ++it, ++links)
    EXPECT_TRUE(anchors.count((*it)[1].str())) << "#" << (*it)[1].str();
  EXPECT_GE(links, 10);
}

}  // namespace
