// The program installed like any Debian tool: `cmake --install` of this
// build into a temporary DESTDIR, the Debian package CPack makes of it, and
// the bash completion of the options.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/long_options.h"
#include "support/paths.h"
#include "support/run_process.h"

namespace {

namespace fs = std::filesystem;

// The source tree is read for the list of pictures, so a picture added there is expected in the
// install without a change here.
const std::string kSource = ZURAR_SOURCE_DIR;
const std::string kBuild = ztest::kBuildDir;

// An outside tool looked up on PATH, with NAME=VALUE words before it put in
// its environment (and `-u NAME` taking a name out), as env(1) does.
ztest::ProcessResult tool(const std::vector<std::string>& argv, const std::string& cwd = "") {
  std::vector<std::string> args;
  // `-C` is an option of env itself, and env stops reading options at the first NAME=VALUE or
  // command, so it goes before the caller's words.
  if (!cwd.empty()) args = {"-C", cwd};
  args.insert(args.end(), argv.begin(), argv.end());
  ztest::ProcessOptions options;
  options.limit = std::chrono::seconds(240);
  // A fixed locale, because the tests compare the tools' text, such as the headings of the manual
  // page.
  options.env = {"LC_ALL=C.UTF-8"};
  return ztest::run_process("/usr/bin/env", args, options);
}

// The text added to a failed check: how the process ended, then its output followed by its error
// output.
std::string describe(const ztest::ProcessResult& r) {
  return "status " + std::to_string(r.status) + (r.timed_out ? " (timed out)" : "") + "\n" + r.out +
         r.err;
}

// Every file (not folder) below `root`, relative to it.
std::set<std::string> files_below(const fs::path& root) {
  std::set<std::string> out;
  // Paths are made relative to match promised_files(): "<root>/usr/bin/zurar" becomes
  // "usr/bin/zurar". Folders are left out, so an empty folder goes unnoticed by the tests that
  // compare these sets.
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory()) out.insert(fs::relative(e.path(), root).string());
  return out;
}

// The files the install rules promise under the prefix /usr: the program,
// its manual page, the README with every picture of the sources, and the
// completions for bash, zsh and fish.
const std::string kZshCompletion = "usr/share/zsh/vendor-completions/_zurar";
const std::string kFishCompletion = "usr/share/fish/vendor_completions.d/zurar.fish";

// Both the installed tree and the Debian package are compared with this set for equality, so a
// missing file and an unexpected one fail alike. The paths have no leading slash.
std::set<std::string> promised_files() {
  std::set<std::string> out{"usr/bin/zurar",
                            "usr/share/man/man1/zurar.1.gz",
                            "usr/share/doc/zurar/README.md",
                            "usr/share/bash-completion/completions/zurar",
                            kZshCompletion,
                            kFishCompletion};
  // Takes every entry by its file name alone, so the pictures folder has to stay flat: a subfolder
  // would be expected as if it were a file.
  for (const auto& e : fs::directory_iterator(kSource + "/docs/pictures"))
    out.insert("usr/share/doc/zurar/pictures/" + e.path().filename().string());
  return out;
}

using ztest::lines_of;

// ---- cmake --install ------------------------------------------------------

class Installed : public ::testing::Test {
 protected:
  // Installs once for the whole suite, and the tests share the tree. DESTDIR is put before the
  // prefix, so the program lands in root/usr/bin and nothing is written to the real /usr.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<ztest::TempDir>();
    ztest::ProcessResult r =
        tool({"DESTDIR=" + dir_->file("root"), "cmake", "--install", kBuild, "--prefix", "/usr"});
    // Kept as text so that SetUp can stop each test with the installer's own output, rather than
    // letting the tests stumble over absent files.
    install_error_ = r.status == 0 ? "" : "cmake --install: " + describe(r);
  }
  static void TearDownTestSuite() { dir_.reset(); }
  void SetUp() override { ASSERT_EQ(install_error_, ""); }

  // Usable only between SetUpTestSuite and TearDownTestSuite, since it reads dir_.
  static std::string root() { return dir_->file("root"); }
  // A path beside the installed tree, so that a test's own files do not show up in
  // files_below(root()). The suite's tests share this folder, so their names must not clash, and
  // "root" is taken.
  static std::string scratch(const std::string& name) { return dir_->file(name); }

  // The completions offered with the cursor at the end of `line`, in
  // `cwd`, from the installed completion file in a plain bash.
  static std::set<std::string> complete(const std::string& line, const std::string& cwd) {
    // Does by hand what bash does at a Tab: finds the function registered for zurar, sets the
    // COMP_ variables and calls it with the command, the current word and the one before. A line
    // ending in a space gets an empty last word: "zurar --family " gives three words, COMP_CWORD
    // 2, the current word "" and the previous one "--family". Exit status 10, 11 or 12 tells which
    // step failed. A closing parenthesis followed directly by a double quote would end the raw
    // string.
    const std::string script = R"(
      source ")" + root() + R"(/usr/share/bash-completion/completions/zurar" || exit 10
      spec=$(complete -p zurar) || exit 11
      [[ $spec == *" -F "* ]] || exit 12
      fn=${spec#* -F }; fn=${fn%% *}
      COMP_LINE="$1"; COMP_POINT=${#1}
      read -ra COMP_WORDS <<<"$1"; [[ $1 == *" " ]] && COMP_WORDS+=("")
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      "$fn" zurar "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
      printf '%s\n' "${COMPREPLY[@]}")";
    // The second "bash" becomes $0 and `line` becomes $1, so the line reaches the script without
    // any quoting of its own.
    ztest::ProcessResult r = tool({"bash", "-c", script, "bash", line}, cwd);
    EXPECT_EQ(r.status, 0) << describe(r);
    std::set<std::string> out;
    // With no completions printf still prints one empty line; dropping it makes the result an
    // empty set.
    for (const std::string& l : lines_of(r.out))
      if (!l.empty()) out.insert(l);
    return out;
  }

 private:
  static inline std::unique_ptr<ztest::TempDir> dir_;
  static inline std::string install_error_;
};

TEST_F(Installed, PutsExactlyTheProgramManualPageReadmePicturesAndCompletion) {
  EXPECT_EQ(files_below(root()), promised_files());
  // The execute bit for others is checked because a program that only its owner may run would
  // still pass the tests that start it here.
  EXPECT_TRUE((fs::status(root() + "/usr/bin/zurar").permissions() & fs::perms::others_exec) !=
              fs::perms::none);
}

TEST_F(Installed, ProgramRunsVersionAndHelp) {
  const std::string program = root() + "/usr/bin/zurar";
  ztest::ProcessResult version = ztest::run_process(program, {"--version"});
  EXPECT_EQ(version.status, 0) << describe(version);
  EXPECT_EQ(version.out, ztest::run_process(ZURAR_BINARY, {"--version"}).out);
  // The number is written out here and again in the package's version check, so a new version has
  // to change both.
  EXPECT_NE(version.out.find(" 1.4"), std::string::npos) << version.out;

  ztest::ProcessResult help = ztest::run_process(program, {"--help"});
  EXPECT_EQ(help.status, 0) << describe(help);
  // rfind with position 0 can match only at the very start, so this asks whether the help begins
  // with the usage line.
  EXPECT_EQ(help.out.rfind("Usage: zurar ", 0), 0u) << help.out;
}

TEST_F(Installed, ManualPageRendersWithMan) {
  // `-l` takes the page from a file instead of searching the manual path. `--warnings` sends
  // formatting complaints to the error output, which is why that must be empty even when the
  // status is 0. The pager and width are fixed so that the output does not depend on the terminal.
  ztest::ProcessResult r = tool({"MANPAGER=cat", "MANWIDTH=80", "man", "--warnings", "-l",
                                 root() + "/usr/share/man/man1/zurar.1.gz"});
  EXPECT_EQ(r.status, 0) << describe(r);
  EXPECT_EQ(r.err, "");
  for (const char* part : {"ZURAR(1)", "NAME", "SYNOPSIS", "OPTIONS", "FILES"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
}

TEST_F(Installed, ReadmeShowsEveryInstalledPictureFromWhereItLies) {
  const std::string doc = root() + "/usr/share/doc/zurar";
  const std::string readme = ztest::read_file(doc + "/README.md");
  // Captures the target of a Markdown link to an SVG: "![x](pictures/a.svg)" gives
  // "pictures/a.svg". The iterator keeps a pointer to the expression and iterators into the text,
  // so both must be named objects that outlive the loop.
  static const std::regex kPicture(R"(\]\(([^)]+\.svg)\))");
  std::set<std::string> shown;
  for (auto it = std::sregex_iterator(readme.begin(), readme.end(), kPicture);
       it != std::sregex_iterator(); ++it) {
    const std::string link = (*it)[1].str();
    EXPECT_TRUE(fs::is_regular_file(doc + "/" + link)) << link;
    shown.insert(fs::path(link).filename().string());
  }
  std::set<std::string> installed;
  for (const auto& e : fs::directory_iterator(doc + "/pictures"))
    installed.insert(e.path().filename().string());
  // Equality works both ways: a picture that is installed but not shown in the README fails too.
  EXPECT_EQ(shown, installed);
}

// The default machine's images go to the user's data folder; the installed
// tree is left as it was.
TEST_F(Installed, DefaultMachineWritesOnlyUnderTheUsersDataFolder) {
  // A snapshot of each path with its size and modification time. A folder's size is recorded as 0,
  // but its time still gives away a file that was added and removed again.
  auto tree = [] {
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> out;
    for (const auto& e : fs::recursive_directory_iterator(root()))
      out[e.path().string()] = {e.is_directory() ? 0 : e.file_size(), e.last_write_time()};
    return out;
  };
  // Esc at the adapter menu, then Yes to "EXIT?".
  const std::string script = scratch("leave.keys");
  // The temporary stream is closed at the end of this statement, so the script is complete on disk
  // before the program reads it.
  std::ofstream(script) << "Esc \"y\"\n";

  struct Case {
    std::string name;
    std::vector<std::string> env;  // for env(1)
    std::string folder;            // where the images must appear
  };
  const std::string home = scratch("home"), data = scratch("data");
  const std::vector<Case> cases{
      {"XDG_DATA_HOME", {"HOME=" + home, "XDG_DATA_HOME=" + data}, data + "/zurar"},
      {"HOME only", {"-u", "XDG_DATA_HOME", "HOME=" + home}, home + "/.local/share/zurar"},
  };
  const auto before = tree();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = c.env;
    // The program and its arguments follow the environment words. In the second case "-u" comes
    // before HOME=, as env takes options only ahead of assignments.
    argv.insert(argv.end(), {root() + "/usr/bin/zurar", "--keys", script});
    ztest::ProcessResult r = tool(argv);
    EXPECT_EQ(r.status, 0) << describe(r);
    // file_size gives a file's length, not the disk space it takes, so a sparse image counts in
    // full. The operand is uintmax_t because 2 << 30 does not fit a 32-bit int.
    EXPECT_EQ(fs::file_size(c.folder + "/slot1-target0.img"), uintmax_t{1} << 30);
    EXPECT_EQ(fs::file_size(c.folder + "/slot2-target0.img"), uintmax_t{2} << 30);
    // Both folders go after each case, so the next one cannot pass on images left by the last.
    fs::remove_all(home);
    fs::remove_all(data);
  }
  EXPECT_TRUE(tree() == before);
}

// ---- bash completion ------------------------------------------------------

TEST_F(Installed, CompletionOffersExactlyTheOptionsHelpPrints) {
  ztest::ProcessResult help = ztest::run_process(ZURAR_BINARY, {"--help"});
  ASSERT_EQ(help.status, 0) << describe(help);
  std::set<std::string> offered;
  for (const std::string& o : complete("zurar --", scratch(""))) {
    EXPECT_EQ(o.rfind("--", 0), 0u) << o;
    offered.insert(o.substr(2));
  }
  EXPECT_EQ(offered, ztest::long_options_in(help.out));
  // A single dash may offer long options as well, so the short ones are only looked for among the
  // results, not compared as a whole set.
  const std::set<std::string> all = complete("zurar -", scratch(""));
  for (const std::string& o : ztest::short_options_in_usage(help.out))
    EXPECT_TRUE(all.contains("-" + o)) << o;
}

// zsh and fish read their files without complaint, offer the options --help
// prints, and fish (whose completions can be asked for from a script) offers
// each option's values.
TEST_F(Installed, ZshAndFishCompletionsNameTheOptionsHelpPrints) {
  ztest::ProcessResult help = ztest::run_process(ZURAR_BINARY, {"--help"});
  ASSERT_EQ(help.status, 0) << describe(help);
  const std::set<std::string> options = ztest::long_options_in(help.out);
  const std::string zsh = root() + "/" + kZshCompletion, fish = root() + "/" + kFishCompletion;
  ztest::ProcessResult zsh_check = tool({"zsh", "-n", zsh});
  EXPECT_EQ(zsh_check.status, 0) << describe(zsh_check);
  // The zsh file is checked as text: the options are picked out of it with the same function that
  // reads the help.
  EXPECT_EQ(ztest::long_options_in(ztest::read_file(zsh)), options);
  ztest::ProcessResult fish_check = tool({"fish", "--no-execute", fish});
  EXPECT_EQ(fish_check.status, 0) << describe(fish_check);

  // Asks fish itself for the completions of `line`. `--no-config` keeps the user's own settings
  // out, and the file and the line are passed as arguments, so neither needs quoting. Fish prints
  // a candidate, a tab and its description; the text up to the tab is kept, or the whole line when
  // there is no tab.
  auto fish_offers = [&](const std::string& line) {
    ztest::ProcessResult r =
        tool({"fish", "--no-config", "-c", "source $argv[1]; complete -C $argv[2]", fish, line});
    EXPECT_EQ(r.status, 0) << describe(r);
    std::set<std::string> out;
    for (const std::string& l : lines_of(r.out))
      if (!l.empty()) out.insert(l.substr(0, l.find('\t')));
    return out;
  };
  std::set<std::string> offered;
  for (const std::string& o : fish_offers("zurar --")) offered.insert(o.substr(2));
  EXPECT_EQ(offered, options);
  const std::set<std::string> all = fish_offers("zurar -");
  const std::string zsh_text = ztest::read_file(zsh);
  for (const std::string& o : ztest::short_options_in_usage(help.out)) {
    SCOPED_TRACE(o);
    EXPECT_TRUE(all.contains("-" + o));
    // zsh names a short option as "-X[description]" or in "{-X,--long}".
    EXPECT_TRUE(zsh_text.find("-" + o + "[") != std::string::npos ||
                zsh_text.find("{-" + o + ",") != std::string::npos);
  }
  EXPECT_EQ(fish_offers("zurar --family "), (std::set<std::string>{"480", "350"}));
  // What has been typed filters the values: "8" leaves that adapter with each family, and "v" the
  // formats that begin with it.
  EXPECT_EQ(fish_offers("zurar --adapter 8"), (std::set<std::string>{"8:480", "8:350"}));
  EXPECT_EQ(fish_offers("zurar --format v"), (std::set<std::string>{"vhd", "vdi", "vmdk"}));
}

TEST_F(Installed, CompletionOffersWhatEachPlaceTakes) {
  // A folder with a key script, an image, and a folder with ":" in its name.
  const std::string cwd = scratch("cwd");
  // Also makes cwd itself, which must exist before the files are written and before env changes
  // into it. The three entries begin with different letters, so a single typed letter picks out
  // one of them.
  fs::create_directories(cwd + "/a:b");
  for (const char* f : {"walk.keys", "disk.img", "a:b/c.img"}) std::ofstream(cwd + "/" + f) << "x";

  struct Case {
    std::string line;
    std::set<std::string> offered;
  };
  // Bash replaces only what follows the word's last ":" or "=", so that
  // part is what is offered there.
  const std::vector<Case> cases{
      {"zurar --m", {"--machine", "--mono"}},
      {"zurar --mono --k", {"--keys"}},
      {"zurar --adapter 8", {"8:480", "8:350"}},
      {"zurar --adapter 3:", {"480", "350"}},
      {"zurar --adapter 3:3", {"350"}},
      {"zurar --create ", {"512M", "1G", "2G"}},
      {"zurar --disk ", {}},
      {"zurar --keys ", {"walk.keys", "disk.img", "a:b"}},
      {"zurar --keys w", {"walk.keys"}},
      {"zurar --screen=w", {"walk.keys"}},
      {"zurar --machine d", {"disk.img"}},
      {"zurar --apply w", {"walk.keys"}},
      {"zurar --dump=d", {"disk.img"}},
      {"zurar --dump disk.img --family ", {"480", "350"}},
      {"zurar d", {"disk.img"}},
      {"zurar a:b/", {"b/c.img"}},
      {"zurar -- --m", {}},
      {"zurar -- d", {"disk.img"}},
  };
  // The last ":" rule in numbers: for "a:b/" bash replaces only "b/", so "b/c.img" is offered and
  // not "a:b/c.img". The quotes in the message make a trailing space visible.
  for (const Case& c : cases) EXPECT_EQ(complete(c.line, cwd), c.offered) << "\"" << c.line << "\"";
}

// ---- the Debian package ---------------------------------------------------

class Packaged : public ::testing::Test {
 protected:
  // Builds the package once for the suite, from the build tree's CPack configuration into a
  // temporary folder. As with the install, a failure is kept as text for SetUp to report.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<ztest::TempDir>();
    ztest::ProcessResult r =
        tool({"cpack", "-G", "DEB", "--config", kBuild + "/CPackConfig.cmake", "-B", dir_->path()});
    error_ = r.status == 0 ? "" : "cpack: " + describe(r);
    // Picks by extension because CPack leaves its working folder beside the package.
    for (const auto& e : fs::directory_iterator(dir_->path()))
      if (e.path().extension() == ".deb") debs_.push_back(e.path().string());
  }
  static void TearDownTestSuite() { dir_.reset(); }
  void SetUp() override {
    ASSERT_EQ(error_, "");
    // deb() takes the first entry without looking, so a run that produced none, or more than one,
    // has to stop here.
    ASSERT_EQ(debs_.size(), 1u);
  }

  static std::string deb() { return debs_[0]; }
  static std::string field(const std::string& name) {
    ztest::ProcessResult r = tool({"dpkg-deb", "--field", deb(), name});
    EXPECT_EQ(r.status, 0) << describe(r);
    // Cuts only the newlines at the end, so a Description keeps its inner lines. For "zurar\n" the
    // last other character is at 4 and five characters are kept; if there is none, npos + 1 wraps
    // to 0 and the result is empty.
    return r.out.empty() ? "" : r.out.substr(0, r.out.find_last_not_of('\n') + 1);
  }

  static inline std::unique_ptr<ztest::TempDir> dir_;
  static inline std::string error_;
  static inline std::vector<std::string> debs_;
};

TEST_F(Packaged, ControlNamesPackageVersionSectionAndTheLibrariesLinked) {
  ztest::ProcessResult arch = tool({"dpkg", "--print-architecture"});
  ASSERT_EQ(arch.status, 0) << describe(arch);
  const std::string architecture = arch.out.substr(0, arch.out.find('\n'));

  EXPECT_EQ(field("Package"), "zurar");
  const std::string version = field("Version");
  // The upstream version, then a Debian revision that starts at 1: "1.4-1" matches, "1.4" and
  // "1.4-0" do not.
  EXPECT_TRUE(std::regex_match(version, std::regex(R"(1\.4-[1-9][0-9]*)"))) << version;
  EXPECT_EQ(field("Architecture"), architecture);
  EXPECT_EQ(field("Section"), "admin");
  EXPECT_EQ(fs::path(deb()).filename().string(), "zurar_" + version + "_" + architecture + ".deb");
  const std::string depends = field("Depends");
  // The start of the list or a comma must come before the name, so that it cannot match inside a
  // longer one. The digits leave the library's ABI number open.
  EXPECT_TRUE(std::regex_search(depends, std::regex(R"((^|, )libncursesw[0-9]+( |,|$))")))
      << depends;
  // The space after the name demands something behind it, such as a version bound in parentheses;
  // a bare "libc6" would not match.
  EXPECT_TRUE(std::regex_search(depends, std::regex(R"((^|, )libc6 )"))) << depends;
  // The whole-disk probe links libblkid.
  EXPECT_TRUE(std::regex_search(depends, std::regex(R"((^|, )libblkid1 )"))) << depends;
  EXPECT_TRUE(std::regex_search(depends, std::regex(R"((^|, )libnbd0( |,|$))"))) << depends;
  // Loaded when first wanted (the probe, sfdisk dumps), so not found by
  // dpkg-shlibdeps.
  EXPECT_TRUE(std::regex_search(depends, std::regex(R"((^|, )libfdisk1( |,|$))"))) << depends;
  EXPECT_EQ(field("Recommends"), "qemu-utils, mtools");
  // A synopsis and a long description below it.
  EXPECT_GE(lines_of(field("Description")).size(), 3u);
  EXPECT_NE(field("Maintainer").find('@'), std::string::npos);
}

TEST_F(Packaged, HoldsTheInstalledFilesAndDebiansDocumentationOwnedByRoot) {
  ztest::ProcessResult r = tool({"dpkg-deb", "--contents", deb()});
  ASSERT_EQ(r.status, 0) << describe(r);
  std::set<std::string> files = promised_files();
  // These two come with the package only; cmake --install does not put them in place, as the exact
  // comparison of the installed tree shows.
  files.insert({"usr/share/doc/zurar/copyright", "usr/share/doc/zurar/changelog.Debian.gz"});
  std::set<std::string> listed;
  // drwxr-xr-x root/root 0 2026-01-01 12:00 ./usr/bin/
  static const std::regex kLine(R"((\S+) (\S+) +\d+ \S+ \S+ \./(\S*))");
  // Each line must match as a whole, so an entry of another shape, such as a symbolic link with
  // its arrow, stops the test instead of being skipped.
  for (const std::string& line : lines_of(r.out)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
    EXPECT_EQ(m[2].str(), "root/root") << line;
    const std::string path = m[3].str();
    // dpkg-deb ends a folder's path with a slash, and the top folder "./" leaves an empty path.
    // Folders are checked for their mode here and kept out of the comparison of files.
    if (path.empty() || path.back() == '/') {
      EXPECT_EQ(m[1].str(), "drwxr-xr-x") << line;
      continue;
    }
    // The program is the only file that may be executable; a manual page or completion with an
    // execute bit fails.
    EXPECT_EQ(m[1].str(), path == "usr/bin/zurar" ? "-rwxr-xr-x" : "-rw-r--r--") << line;
    listed.insert(path);
  }
  EXPECT_EQ(listed, files);
}

TEST_F(Packaged, UnpackedProgramRunsVersion) {
  ztest::TempDir unpacked;
  // `-x` only unpacks the files: nothing is registered with dpkg and no root rights are needed.
  // The program then runs with the libraries of this machine.
  ztest::ProcessResult x = tool({"dpkg-deb", "-x", deb(), unpacked.path()});
  ASSERT_EQ(x.status, 0) << describe(x);
  ztest::ProcessResult r = ztest::run_process(unpacked.file("usr/bin/zurar"), {"--version"});
  EXPECT_EQ(r.status, 0) << describe(r);
  EXPECT_EQ(r.out, ztest::run_process(ZURAR_BINARY, {"--version"}).out);
}

}  // namespace
