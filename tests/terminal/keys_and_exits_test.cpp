// The real binary in tmux: every form a terminal sends for a key acts as
// that key, keys that mean nothing do nothing (above all, never write the
// partition table), and every way out gives the terminal back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/block0.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/tmux.h"

namespace {

using std::chrono::milliseconds;
using ztest::shell_quote;
using ztest::TempDir;
using ztest::Tmux;

// A 16 MiB image (34 cylinders), made before the run so that its bytes and
// modification time are known; block 0 as given.
std::string make_image(const TempDir& dir, const std::string& name, const ztest::Block& block0) {
  return ztest::make_image(dir.file(name), 16u << 20, block0);
}

// zurar on `images` under `shell`, then its exit status and whether the
// terminal's settings are as before; then the shell waits, so that the
// pane stays to be read. The shell outlives Ctrl+C and Ctrl+\ (zurar
// starts with their default actions), and no core file is left.
std::string zurar_command(const std::vector<std::string>& images, const std::string& shell = "sh",
                          const std::string& env = "") {
  std::string run = shell_quote(ZURAR_BINARY);
  for (const std::string& i : images) run += " " + shell_quote(i);
  const std::string script =
      "trap : INT QUIT; ulimit -c 0; before=$(stty -g); " + run +
      "; echo EXIT=$?; if [ \"$(stty -g)\" = \"$before\" ]; then echo TTY=restored; else echo "
      "TTY=changed; fi; exec sleep 60";
  return "LC_ALL=C.UTF-8 " + env + shell + " -c " + shell_quote(script);
}

// The columns of a row as tmux shows it, one string (a UTF-8 character) for
// each, with the background colour number of each cell (-1: default).
struct Cells {
  std::vector<std::string> text;
  std::vector<int> background;
};

Cells cells_of(const std::string& escaped) {
  Cells c;
  int bg = -1;
  for (size_t i = 0; i < escaped.size();) {
    if (escaped[i] == '\x1b' && i + 1 < escaped.size() && escaped[i + 1] == '[') {
      size_t end = escaped.find('m', i);
      if (end == std::string::npos) break;
      std::string params = escaped.substr(i + 2, end - i - 2);
      for (size_t p = 0; p <= params.size();) {
        size_t q = params.find(';', p);
        if (q == std::string::npos) q = params.size();
        const int n = q > p ? std::stoi(params.substr(p, q - p)) : 0;
        if (n == 0 || n == 49) bg = -1;
        if (n >= 40 && n <= 47) bg = n - 40;
        p = q + 1;
      }
      i = end + 1;
      continue;
    }
    size_t len = 1;
    const auto lead = static_cast<unsigned char>(escaped[i]);
    if (lead >= 0xF0)
      len = 4;
    else if (lead >= 0xE0)
      len = 3;
    else if (lead >= 0xC0)
      len = 2;
    c.text.push_back(escaped.substr(i, len));
    c.background.push_back(bg);
    i += len;
  }
  return c;
}

// The text of columns `from` to `to` of row `row`.
std::string columns(const Tmux& t, int row, int from, int to) {
  const Cells c = cells_of(t.rows(true)[static_cast<size_t>(row)]);
  std::string out;
  for (int col = from; col <= to; ++col)
    out += col < static_cast<int>(c.text.size()) ? c.text[static_cast<size_t>(col)] : " ";
  return out;
}

// The row of the partition list's light bar (grey, in the list's columns),
// -1 when none.
int list_bar_row(const Tmux& t) {
  const auto rows = t.rows(true);
  for (int r = 6; r <= 14 && r < static_cast<int>(rows.size()); ++r) {
    const Cells c = cells_of(rows[static_cast<size_t>(r)]);
    if (c.background.size() > 60 && c.background[60] == 7) return r;
  }
  return -1;
}

const char kListKeys[] = "<INS> Create  <DEL> Delete";

// Adapter menu, disk menu, partition list of the first disk.
bool open_list(const Tmux& t) {
  if (!t.wait_for_text("Select Controller")) return false;
  t.send_keys({"Enter"});
  if (!t.wait_for_text("Select SCSI Device")) return false;
  t.send_keys({"Enter"});
  return t.wait_for_text(kListKeys);
}

// Bytes as tmux's send-keys -H takes them.
std::vector<std::string> hex_of(std::string_view bytes) {
  std::vector<std::string> out{"-H"};
  for (char b : bytes) {
    char h[4];
    std::snprintf(h, sizeof h, "%02x", static_cast<unsigned char>(b));
    out.push_back(h);
  }
  return out;
}

// `first`, then after `gap` (measured by the tmux server) `rest`: a
// sequence cut in two by a slow link, anywhere.
void send_cut(const Tmux& t, std::string_view first, milliseconds gap, std::string_view rest) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(gap.count()) / 1000.0);
  std::vector<std::string> keys = hex_of(first);
  // One tmux command line: run-shell -d without a command only waits, and
  // holds the commands after it meanwhile.
  keys.insert(keys.end(), {";", "run-shell", "-d", seconds, ";", "send-keys", "-t", "s", "-l",
                           std::string(rest)});
  t.send_keys(keys);
}

bool gone(const Tmux& t, const std::string& needle) {
  return t.wait_for([&](const std::string& s) { return s.find(needle) == std::string::npos; });
}

// In the partition list of a disk with two partitions, each form of each
// key the list uses does what the key does.
TEST(TerminalKeyForms, EveryFormActsAsItsKeyInThePartitionList) {
  TempDir dir;
  const std::string img = make_image(
      dir, "a.img",
      ztest::loader_block({{0, ztest::own_entry(6, 0, 9)}, {1, ztest::own_entry(6, 10, 19)}}));
  Tmux t(80, 25, zurar_command({img}));
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(open_list(t)) << t.text();
  const int first = list_bar_row(t);
  ASSERT_GT(first, 0) << t.text();

  struct Move {
    const char* form;
    std::string_view down, up;
  };
  const Move moves[] = {
      {"CSI", "\x1b[B", "\x1b[A"},
      {"SS3", "\x1bOB", "\x1bOA"},
      {"CSI Right and Left", "\x1b[D", "\x1b[C"},  // the list's Left is Down
      {"VT220 PgDn and PgUp", "\x1b[6~", "\x1b[5~"},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.form);
    t.send_keys(hex_of(m.down));
    ASSERT_TRUE(t.wait_for([&](const std::string&) { return list_bar_row(t) == first + 1; }))
        << t.text();
    t.send_keys(hex_of(m.up));
    ASSERT_TRUE(t.wait_for([&](const std::string&) { return list_bar_row(t) == first; }))
        << t.text();
  }

  struct Window {
    const char* form;
    std::string_view key;
    const char* opens;
    std::vector<std::string> closes;
  };
  const Window windows[] = {
      {"VT220 Ins", "\x1b[2~", "Select Partition Type", {"Escape"}},
      {"VT220 Del", "\x1b[3~", "Delete Partition ?", {"n"}},
      {"SS3 F1", "\x1bOP", "Press ESC to Exit Help", {"Escape"}},
      {"VT220 F1", "\x1b[11~", "Press ESC to Exit Help", {"Escape"}},
      {"Linux console F1", "\x1b[[A", "Press ESC to Exit Help", {"Escape"}},
  };
  for (const Window& w : windows) {
    SCOPED_TRACE(w.form);
    t.send_keys(hex_of(w.key));
    ASSERT_TRUE(t.wait_for_text(w.opens)) << t.text();
    t.send_keys(w.closes);
    ASSERT_TRUE(gone(t, w.opens)) << t.text();
  }
}

// Home and End act in a dialog's field: the cursor goes to its ends.
TEST(TerminalKeyForms, HomeAndEndInEveryFormMoveInAField) {
  TempDir dir;
  Tmux t(80, 25, zurar_command({make_image(dir, "a.img", ztest::Block{})}));
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(open_list(t)) << t.text();
  t.send_keys(hex_of("\x1b[2~"));
  ASSERT_TRUE(t.wait_for_text("Select Partition Type")) << t.text();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Create DOS Partition")) << t.text();
  // The first field takes the cursor at its first column.
  int field_row = -1;
  const auto rows = t.rows();
  for (size_t r = 0; r < rows.size(); ++r)
    if (rows[r].find("Start Cylinder:") != std::string::npos) field_row = static_cast<int>(r);
  ASSERT_GT(field_row, 0) << t.text();
  ASSERT_TRUE(t.wait_for([&](const std::string&) {
    return t.pane_format("#{cursor_y}") == std::to_string(field_row);
  })) << t.text();
  const std::string home = t.pane_format("#{cursor_x}");
  auto cursor_is = [&](bool at_home) {
    return t.wait_for(
        [&](const std::string&) { return (t.pane_format("#{cursor_x}") == home) == at_home; });
  };
  const struct {
    const char* form;
    std::string_view end, home;
  } ends[] = {
      {"CSI", "\x1b[F", "\x1b[H"},
      {"SS3", "\x1bOF", "\x1bOH"},
      {"VT220", "\x1b[4~", "\x1b[1~"},
      {"rxvt", "\x1b[8~", "\x1b[7~"},
  };
  for (const auto& e : ends) {
    SCOPED_TRACE(e.form);
    t.send_keys(hex_of(e.end));
    EXPECT_TRUE(cursor_is(false)) << t.text();
    t.send_keys(hex_of(e.home));
    EXPECT_TRUE(cursor_is(true)) << t.text();
  }
}

// Keys that mean nothing leave the list open and the image as it was: Esc
// in the list writes block 0 (of this blank image too), so any of them
// taken for Esc would show. A help window opened after them (the sentinel)
// says they have all been read.
TEST(TerminalKeyForms, KeysThatMeanNothingLeaveTheListAndTheImageAlone) {
  TempDir dir;
  const std::string img = make_image(dir, "a.img", ztest::Block{});
  struct stat before {};
  ASSERT_EQ(::stat(img.c_str(), &before), 0);
  const std::string bytes = ztest::read_file(img);
  Tmux t(80, 25, zurar_command({img}));
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(open_list(t)) << t.text();

  const struct {
    const char* what;
    std::string_view first;
    milliseconds gap;
    std::string_view rest;
  } cases[] = {
      {"Alt+x", "\x1bx", milliseconds(0), ""},
      {"an unknown CSI key", "\x1b[99~", milliseconds(0), ""},
      {"Ctrl+Up", "\x1b[1;5A", milliseconds(0), ""},
      {"Down cut by 100 ms", "\x1b", milliseconds(100), "[B"},
      {"F11 cut by 100 ms", "\x1b[2", milliseconds(100), "3~"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.rest.empty())
      t.send_keys(hex_of(c.first));
    else
      send_cut(t, c.first, c.gap, c.rest);
    t.send_keys({"F1"});
    ASSERT_TRUE(t.wait_for_text("Press ESC to Exit Help")) << t.text();
    t.send_keys({"Escape"});
    ASSERT_TRUE(gone(t, "Press ESC to Exit Help")) << t.text();
    EXPECT_NE(t.rows()[24].find(kListKeys), std::string::npos) << t.text();
  }
  // A whole F1 cut by 100 ms is still F1 in the list, not Esc.
  send_cut(t, "\x1b", milliseconds(100), "OP");
  ASSERT_TRUE(t.wait_for_text("Press ESC to Exit Help")) << t.text();
  t.send_keys({"Escape"});
  ASSERT_TRUE(gone(t, "Press ESC to Exit Help")) << t.text();

  struct stat after {};
  ASSERT_EQ(::stat(img.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_TRUE(ztest::read_file(img) == bytes) << "the image changed";
}

// Away from the list Esc only goes back, and waits the short time: a
// sequence cut by more is Esc, and its rest is dropped rather than typed
// ("OP" would choose the adapter again by its hotkey P).
TEST(TerminalKeyForms, ElsewhereACutSequenceIsEscWithItsRestDropped) {
  TempDir dir;
  const std::string img = make_image(dir, "a.img", ztest::Block{});
  Tmux t(80, 25, zurar_command({img}));
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(t.wait_for_text("Select Controller")) << t.text();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Select SCSI Device")) << t.text();
  send_cut(t, "\x1b", milliseconds(150), "OP");
  ASSERT_TRUE(gone(t, "Select SCSI Device")) << t.text();
  // The sentinel: the adapter menu's help, not the disk menu's.
  t.send_keys({"F1"});
  ASSERT_TRUE(t.wait_for_text("Press ESC to Exit Help")) << t.text();
  EXPECT_NE(t.text().find("Select VEXA Controller"), std::string::npos) << t.text();
  EXPECT_EQ(t.text().find("Select SCSI Device"), std::string::npos) << t.text();
}

// Ctrl+\ (SIGQUIT) ends the run as the kill signal does, under dash too,
// whose own line editing would otherwise be left in the program's modes.
TEST(TerminalExits, CtrlBackslashGivesTheTerminalBack) {
  TempDir dir;
  const std::string img = make_image(dir, "a.img", ztest::Block{});
  Tmux t(80, 25, zurar_command({img}, "dash"));
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(open_list(t)) << t.text();
  t.send_keys({"C-\\"});
  ASSERT_TRUE(t.wait_for_text("EXIT=131")) << t.text();  // ended by SIGQUIT
  ASSERT_TRUE(t.wait_for_text("TTY=restored")) << t.text();
  EXPECT_EQ(t.pane_format("#{alternate_on}"), "0");
  EXPECT_EQ(t.pane_format("#{cursor_flag}"), "1");
  EXPECT_EQ(t.text().find("Corvane"), std::string::npos) << t.text();
}

// A terminal without an alternate screen (the Linux console, vt100) has no
// earlier screen to go back to: every way out clears the run's screen, so
// that the shell's prompt does not land among its frames.
TEST(TerminalExits, WithoutAnAlternateScreenEveryWayOutClearsTheScreen) {
  const struct {
    const char* name;
    std::vector<std::string> keys;
    const char* status;
  } ways[] = {
      {"EXIT? Yes", {"Escape"}, "EXIT=0"},
      {"Ctrl+C", {"C-c"}, "EXIT=130"},
      {"Ctrl+\\", {"C-\\"}, "EXIT=131"},
  };
  for (const char* term : {"linux", "vt100"}) {
    for (const auto& way : ways) {
      SCOPED_TRACE(std::string(term) + ", " + way.name);
      TempDir dir;
      const std::string img = make_image(dir, "a.img", ztest::Block{});
      Tmux t(80, 25, zurar_command({img}, "dash", "TERM=" + std::string(term) + " "));
      ASSERT_TRUE(t.ok());
      ASSERT_TRUE(t.wait_for_text("Select Controller")) << t.text();
      t.send_keys(way.keys);
      if (std::string(way.status) == "EXIT=0") {
        ASSERT_TRUE(t.wait_for_text("EXIT?")) << t.text();
        t.send_keys({"y"});
      }
      ASSERT_TRUE(t.wait_for_text(way.status)) << t.text();
      ASSERT_TRUE(t.wait_for_text("TTY=restored")) << t.text();
      EXPECT_EQ(t.text().find("Corvane"), std::string::npos) << t.text();
      EXPECT_EQ(t.text().find("Select"), std::string::npos) << t.text();
    }
  }
}

TEST(TerminalExits, RebootNoticeNamesTheKeyThatEndsTheRun) {
  TempDir dir;
  const std::string img = make_image(dir, "a.img", ztest::Block{});
  Tmux t(80, 25,
         "LC_ALL=C.UTF-8 " + shell_quote(ZURAR_BINARY) +
             " --adapter 1:480,restart --disk 1:0:" + shell_quote(img) + "; sleep 60");
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(t.wait_for_text("Select Controller")) << t.text();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Select SCSI Device")) << t.text();
  t.send_keys({"Escape"});
  ASSERT_TRUE(gone(t, "Select SCSI Device")) << t.text();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text("EXIT?")) << t.text();
  t.send_keys({"y"});
  ASSERT_TRUE(t.wait_for_text("REBOOT!")) << t.text();
  EXPECT_NE(t.text().find("Press CTRL_ALT_DEL to reboot."), std::string::npos) << t.text();
  EXPECT_EQ(t.rows()[24], "         <CTRL+C>  Exit");  // tmux drops the trailing blanks
}

// The too-small message wraps at the terminal's width instead of being cut.
TEST(TerminalExits, TooSmallMessageWrapsInANarrowTerminal) {
  TempDir dir;
  const std::string img = make_image(dir, "a.img", ztest::Block{});
  Tmux t(80, 25, zurar_command({img}));
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(t.wait_for_text("Select Controller")) << t.text();
  t.resize(40, 20);
  ASSERT_TRUE(t.wait_for_text("larger.")) << t.text();
  const auto rows = t.rows();
  EXPECT_EQ(rows[0], "zurar needs a terminal of at least 80 x");
  EXPECT_EQ(rows[1], "24; this one is 40 x 20. Please make it");
  EXPECT_EQ(rows[2], "larger.");
}

// Two images whose names are too long for the disk menu differ there, and
// the partition list's help names the file.
TEST(TerminalKeyForms, LongImageNamesDifferInTheDiskMenu) {
  TempDir dir;
  const std::string one = make_image(dir, "project-alpha-disk1.img", ztest::Block{});
  const std::string two = make_image(dir, "project-alpha-disk2.img", ztest::Block{});
  Tmux t(80, 25, zurar_command({one, two}));
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(t.wait_for_text("Select Controller")) << t.text();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Select SCSI Device")) << t.text();
  EXPECT_NE(t.text().find("Target 0  │  ZURAR ~lpha-disk1.img"), std::string::npos) << t.text();
  EXPECT_NE(t.text().find("Target 1  │  ZURAR ~lpha-disk2.img"), std::string::npos) << t.text();
  t.send_keys({"Down", "Enter"});
  ASSERT_TRUE(t.wait_for_text(kListKeys)) << t.text();
  t.send_keys({"F1"});
  ASSERT_TRUE(t.wait_for_text("Press ESC to Exit Help")) << t.text();
  // The name's first 30 characters behind the label, then 37 a row, each
  // row behind a blank.
  EXPECT_EQ(columns(t, 17, 21, 58).substr(0, 38),
            (" Image: " + two + std::string(38, ' ')).substr(0, 38))
      << t.text();
  for (size_t at = 30, r = 18; at < two.size(); at += 37, ++r) {
    const std::string rest = two.substr(at, 37);
    EXPECT_EQ(columns(t, static_cast<int>(r), 21, 58).substr(0, rest.size() + 1), " " + rest)
        << t.text();
  }
}

}  // namespace

namespace {

// Ctrl+C, typed in the terminal: in the partition list it leaves at once
// with nothing written, whatever the list had changed; in a format it
// stops the format, takes it back and says so once the terminal is back.
TEST(TerminalExits, CtrlCLeavesTheListUnwrittenAndTakesAFormatBack) {
  TempDir dir;
  const std::string img =
      make_image(dir, "a.img", ztest::loader_block({{0, ztest::own_entry(0xFE, 1, 5)}}));
  const std::string before = ztest::read_file(img);
  const std::string state = "XDG_STATE_HOME=" + shell_quote(dir.file("state")) + " ";
  {
    Tmux t(80, 25, zurar_command({img}, "sh", state));
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(open_list(t)) << t.text();
    t.send_keys({"DC"});
    ASSERT_TRUE(t.wait_for_text("Delete Partition ?")) << t.text();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for([](const std::string& s) { return s.find("ZIDAZUR") == s.npos; }))
        << t.text();
    t.send_keys({"C-c"});
    ASSERT_TRUE(t.wait_for_text("EXIT=130")) << t.text();
    EXPECT_TRUE(t.wait_for_text("TTY=restored")) << t.text();
    EXPECT_TRUE(ztest::read_file(img) == before) << "Ctrl+C in the list wrote the table";
  }
  Tmux t(80, 25,
         zurar_command({"--adapter", "1:480", "--disk", "1:0:" + img + ",delay=20"}, "sh", state));
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(open_list(t)) << t.text();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("(y/n)")) << t.text();
  EXPECT_NE(t.rows()[24].find("<N> or <ESC>  Do not format"), std::string::npos) << t.text();
  t.send_keys({"y"});
  ASSERT_TRUE(ztest::wait_until([&] { return ztest::read_file(img) != before; }))
      << "the format never began";
  t.send_keys({"C-c"});
  ASSERT_TRUE(t.wait_for_text("EXIT=130")) << t.text();
  EXPECT_TRUE(t.wait_for_text("TTY=restored")) << t.text();
  // The message may wrap at the pane's edge: compared without blanks.
  auto unblanked = [](const std::string& s) {
    std::string out;
    for (char c : s)
      if (c != ' ' && c != '\n') out += c;
    return out;
  };
  EXPECT_NE(
      unblanked(t.text()).find(unblanked(
          img + ": the format of the partition on cylinders 1 to 5 was stopped and taken back")),
      std::string::npos)
      << t.text();
  EXPECT_TRUE(ztest::read_file(img) == before) << "the format was not taken back";
}

}  // namespace
