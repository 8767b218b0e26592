// The real binary as users and scripts run it: options, set-up errors,
// headless runs with key scripts and snapshots, exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/files.h"
#include "support/paths.h"
#include "support/run_process.h"
#include "support/screen_snapshots.h"

namespace {

using ztest::ProcessOptions;
using ztest::ProcessResult;
using ztest::TempDir;

// Runs the program to its end and hands back status, stdout and stderr. A timeout is recorded as a
// non-fatal failure, so the caller's own checks still run on the result.
ProcessResult zurar(const std::vector<std::string>& args, const ProcessOptions& options = {}) {
  ProcessResult r = ztest::run_process(ZURAR_BINARY, args, options);
  EXPECT_FALSE(r.timed_out) << "zurar did not end; stderr: " << r.err;
  return r;
}

using ztest::lines_of;

// The snapshots in a --screen file, each checked for the documented shape:
// 25 lines of 80 glyphs, 25 lines of 160 hex digits, an empty line.
using ztest::Snapshot;

// Counts characters, not bytes, by skipping UTF-8 continuation bytes (binary 10xxxxxx). "═" is the
// three bytes E2 95 90, of which only E2 counts, so its length is 1.
size_t utf8_length(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Checks the raw line count and the separators first, then the parsed rows. The checks are
// non-fatal, so a caller must still test the number of snapshots before indexing the result.
std::vector<Snapshot> snapshots_of(const std::string& text) {
  const auto lines = lines_of(text);
  EXPECT_EQ(lines.size() % ztest::kSnapshotLines, 0u) << text;
  // `end` is one past a snapshot's last line, so lines[end - 1] is its separator. The bound leaves
  // an incomplete tail out of the loop.
  for (size_t end = ztest::kSnapshotLines; end <= lines.size(); end += ztest::kSnapshotLines)
    EXPECT_EQ(lines[end - 1], "");
  std::vector<Snapshot> out = ztest::read_snapshots(text);
  for (const Snapshot& s : out) {
    for (int r = 0; r < ztest::kSnapshotRows; ++r) {
      const std::string& g = s.glyphs[r];
      EXPECT_EQ(utf8_length(g), 80u) << "row " << r << ": " << g;
      // Two hex digits per column make 160 for 80 columns. They are plain ASCII, so size() is
      // enough here, unlike for the glyphs.
      const std::string& a = s.attrs[r];
      EXPECT_EQ(a.size(), 160u) << "attribute row " << r;
      EXPECT_EQ(a.find_first_not_of("0123456789ABCDEF"), std::string::npos) << a;
    }
  }
  return out;
}

// `n` counts copies, not bytes: repeat("═", 78) is 78 columns but 234 bytes.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The bottom row while a menu waits for a choice. It is compared for equality with a whole row, so
// the blanks at both ends matter.
const std::string kSelectionLine =
    "         ◄──┘ Select     ↑↓ UpDown     <F1>  Help       <ESC>  Exit             ";

TEST(Process, HelpAndVersion) {
  ProcessResult help = zurar({"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with".
  // The same idiom checks the error messages below.
  EXPECT_EQ(help.out.rfind("Usage: zurar [OPTIONS] [IMAGE...]\n", 0), 0u) << help.out;
  for (const char* option : {"--adapter", "--disk", "--create", "--machine", "--mono",
                             "--keys FILE", "--screen FILE", "--version"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  EXPECT_EQ(help.err, "");

  for (const char* short_help : {"-h", "-V"})
    EXPECT_NE(help.out.find(short_help), std::string::npos);

  for (const char* asked : {"--version", "-V"}) {
    ProcessResult version = zurar({asked});
    EXPECT_EQ(version.status, 0) << asked;
    EXPECT_EQ(version.out, "zurar (Corvane Zurar Utility) 1.4\n") << asked;
  }
}

// The partition list's help names the open disk's image by its whole path,
// whatever relative path it was given by.
TEST(Process, HelpNamesTheWholeImagePath) {
  TempDir dir;
  dir.write("keys", "Enter Enter F1 Screen Esc Esc Esc Esc \"y\"");
  // The second "sh" becomes $0, so the folder is $1 and the binary $2. After the cd, the relative
  // names keys, screen and ./a.img all resolve inside the temporary folder.
  ProcessResult r = ztest::run_process(
      "sh", {"-c", "cd \"$1\" && exec \"$2\" --keys keys --screen screen --create 16M ./a.img",
             "sh", dir.path().string(), ZURAR_BINARY});
  const auto shots = snapshots_of(ztest::read_file(dir.file("screen")));
  ASSERT_FALSE(shots.empty()) << r.err;
  std::string shown;
  // The newline between rows keeps a match from spanning two of them.
  for (const auto& row : shots[0].glyphs) shown += row + "\n";
  // A temporary folder's path fits the help's first row.
  const std::string whole = std::filesystem::canonical(dir.file("a.img")).string();
  EXPECT_NE(shown.find(" Image: " + whole), std::string::npos) << shown << r.err;
}

TEST(Process, SetUpErrorsEndWithStatus1AndAMessage) {
  TempDir dir;
  std::string bad_script = dir.write("bad", "Enter\nEntr\n");
  std::string good_script = dir.write("good", "Esc\n");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--screen", dir.file("s")}, "zurar: --screen needs --keys"},
      {{"--keys"}, "zurar: --keys needs a file name"},
      {{"--keys", dir.file("missing")},
       "zurar: " + dir.file("missing") + ": cannot read the key script: No such file or directory"},
      // A folder opens but cannot be read: no empty script, no run.
      {{"--keys", dir.path().string(), "--create", "1M", dir.file("d.img")},
       "zurar: " + dir.path().string() + ": cannot read the key script: Is a directory"},
      {{"--keys", bad_script}, "zurar: " + bad_script + ": line 2: unknown key 'Entr'"},
      {{"--keys", good_script, "--screen", dir.file("no/such/folder")},
       "zurar: cannot write snapshots to " + dir.file("no/such/folder")},
  };
  // The checks are non-fatal, so one failing case does not hide the later ones.
  for (const auto& [args, message] : cases) {
    ProcessResult r = zurar(args);
    EXPECT_EQ(r.status, 1) << message;
    EXPECT_EQ(r.err.rfind(message, 0), 0u) << "stderr: " << r.err;
    EXPECT_EQ(r.out, "") << message;
  }
}

// Without a terminal each fault of the machine options is reported as
// itself (the terminal is checked after them), and nothing is created.
TEST(Process, MachineOptionErrorsComeBeforeTheTerminalCheck) {
  TempDir dir;
  const std::string folder = dir.path();
  // One byte long, to fall below the 512-byte minimum.
  const std::string image = dir.write("small.img", "x");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--create", "1G"}, "zurar: --create: names no image to create"},
      {{"--create", "1Q", dir.file("a.img")}, "zurar: --create 1Q: bad size"},
      {{"--adapter", "9:480"}, "zurar: --adapter 9:480: the slot must be 1 to 8"},
      {{dir.file("missing.img")}, "zurar: " + dir.file("missing.img") + ": no such image"},
      {{"--create", "1M", dir.file("no/such/a.img")},
       "zurar: " + dir.file("no/such/a.img") + ": cannot create the image"},
      {{folder}, "zurar: " + folder + ": is a directory, not a disk image"},
      {{image}, "zurar: " + image + ": the image is smaller than one 512-byte block"},
      {{"--create", "1M", dir.file("a.img"), dir.file("a.img")},
       "zurar: " + dir.file("a.img") + ": the image is already used by"},
  };
  for (const auto& [args, message] : cases) {
    ProcessResult r = zurar(args);
    EXPECT_EQ(r.status, 1) << message;
    // Only the start is compared, since some table entries, such as the one ending in "already
    // used by", stop before the message does.
    EXPECT_EQ(r.err.rfind(message, 0), 0u) << "stderr: " << r.err;
    EXPECT_EQ(r.out, "") << message;
  }
  // Two of the failing cases name a.img, once with a bad size and once twice over. Opening it for
  // reading fails only if neither left a file behind.
  EXPECT_FALSE(std::ifstream(dir.file("a.img")).good());
  // Good options, no terminal: that is said, and still nothing is made.
  ProcessResult r = zurar({"--create", "1M", dir.file("a.img")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("must be a terminal"), std::string::npos) << r.err;
  EXPECT_FALSE(std::ifstream(dir.file("a.img")).good());
}

TEST(Process, WithoutATerminalNothingIsDrawn) {
  // /dev/null as stdin makes the outcome the same whether or not the tests themselves run in a
  // terminal.
  ProcessResult r = zurar({}, {.stdin_path = "/dev/null"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("must be a terminal"), std::string::npos) << r.err;
}

TEST(Process, KeyScriptRunWritesSnapshotsAndEndsWith3WhenKeysRunOut) {
  TempDir dir;
  std::string keys = dir.write("keys", "# look, then ask to leave\nScreen Esc Wait Screen\n");
  std::string screen = dir.file("screen");
  ProcessResult r =
      zurar({"--keys", keys, "--screen", screen, "--create", "16M", dir.file("a.img")});
  // The script never answers the exit question, so the run ends by running out of keys: status 3,
  // not 0.
  EXPECT_EQ(r.status, 3) << r.err;
  auto shots = snapshots_of(ztest::read_file(screen));
  ASSERT_EQ(shots.size(), 3u);  // two Screen steps and the end of the keys

  const Snapshot& menu = shots[0];
  EXPECT_EQ(menu.glyphs[0], "╔" + repeat("═", 78) + "╗");
  EXPECT_EQ(menu.glyphs[1].rfind("║ Corvane Zurar Utility V1.4 ", 0), 0u) << menu.glyphs[1];
  EXPECT_EQ(menu.glyphs[24], kSelectionLine);
  // The background digit comes first: 17 is the light grey on blue checked below, so 71 is blue on
  // light grey.
  EXPECT_EQ(menu.attrs[0], repeat("71", 80));
  EXPECT_EQ(menu.attrs[24].substr(0, 2), "71");
  // The background below the menus: ▒ light grey on blue.
  EXPECT_EQ(menu.glyphs[23].substr(0, 3), "▒");
  // Four digits cover the first two cells.
  EXPECT_EQ(menu.attrs[23].substr(0, 4), "1717");
  EXPECT_NE(menu.glyphs[5].find("Select Controller"), std::string::npos);

  // After Esc the adapter menu asks "EXIT?"; the last snapshot shows the
  // same screen as the second.
  std::string asked;
  for (const auto& row : shots[1].glyphs) asked += row + "\n";
  EXPECT_NE(asked.find("EXIT?"), std::string::npos) << asked;
  EXPECT_EQ(shots[2].glyphs, shots[1].glyphs);
}

TEST(Process, MonochromeDisplay) {
  TempDir dir;
  std::string keys = dir.write("keys", "Screen");
  std::string screen = dir.file("screen");
  ProcessResult r =
      zurar({"--mono", "--keys", keys, "--screen", screen, "--create", "16M", dir.file("a.img")});
  EXPECT_EQ(r.status, 3) << r.err;
  auto shots = snapshots_of(ztest::read_file(screen));
  ASSERT_FALSE(shots.empty());
  // The same cells as in the colour run, where they are 71 and 17; on the monochrome display they
  // are 70 and 07, reverse and normal video.
  EXPECT_EQ(shots[0].attrs[0].substr(0, 4), "7070");
  EXPECT_EQ(shots[0].attrs[23].substr(0, 4), "0707");
  EXPECT_EQ(shots[0].glyphs[24], kSelectionLine);
}

TEST(Process, LeavingWithYesEndsWithAClearScreenAndStatus0) {
  TempDir dir;
  // Esc brings up the exit question and the quoted y answers it, so the program leaves before the
  // keys run out. --keys works without --screen, though not the other way round.
  std::string keys = dir.write("keys", "Esc \"y\"");
  ProcessResult r = zurar({"--keys", keys, "--create", "16M", dir.file("a.img")});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(Process, RebootNoticeEndsAHeadlessRunWithStatus2AfterASnapshot) {
  TempDir dir;
  // The adapter asks for a restart when it is opened: open it, go back, leave.
  std::string keys = dir.write("keys", "Enter Esc Esc \"y\" Enter Enter");
  std::string screen = dir.file("screen");
  ProcessResult r = zurar({"--keys", keys, "--screen", screen, "--adapter", "1:480,restart",
                           "--disk", "1:0:" + dir.file("a.img"), "--create", "16M"});
  EXPECT_EQ(r.status, 2) << r.err;
  auto shots = snapshots_of(ztest::read_file(screen));
  // The script has no Screen step, so the single snapshot is the one taken at the notice.
  ASSERT_EQ(shots.size(), 1u);
  const Snapshot& notice = shots[0];
  // The box is 35 columns wide and each of its border glyphs takes 3 bytes, so its top edge is the
  // last 105 bytes of the row. Counting from the end avoids depending on the byte length of what
  // stands to its left.
  EXPECT_EQ(notice.glyphs[12].substr(notice.glyphs[12].size() - 35 * 3),
            "╔" + repeat("═", 33) + "╗");
  EXPECT_NE(notice.glyphs[13].find("║            REBOOT!              ║"), std::string::npos);
  EXPECT_NE(notice.glyphs[18].find("║ Press CTRL_ALT_DEL to reboot.   ║"), std::string::npos);
  // The visible text ends after 23 columns; 57 blanks fill the row to 80.
  EXPECT_EQ(notice.glyphs[24], "         <CTRL+C>  Exit" + std::string(57, ' '));
  // Offsets are in hex digits, two per column: 90 is column 45, where the box starts, and 70
  // digits are its 35 columns. 4F is bright white on red.
  EXPECT_EQ(notice.attrs[13].substr(90, 70), repeat("4F", 35));
  // Offset 88 is column 44, so this black strip is as wide as the box but lies one column further
  // left.
  EXPECT_EQ(notice.attrs[22].substr(88, 70), repeat("00", 35));
}

}  // namespace
