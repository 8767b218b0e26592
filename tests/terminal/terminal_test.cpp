// The real binary in a terminal (tmux): what the screen shows, keys, a
// resize, and the terminal given back on every way out.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <regex>

#include "support/paths.h"
#include "support/run_process.h"
#include "support/tmux.h"

namespace {

using ztest::shell_quote;
using ztest::TempDir;
using ztest::Tmux;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::string kSelectionLine =
    "         ◄──┘ Select     ↑↓ UpDown     <F1>  Help       <ESC>  Exit";

// zurar (on one 16 MiB image in `dir` unless other machine options are
// given), then its exit status and the state of
// the terminal's line discipline, then a pause so the pane stays readable.
// The shell catches Ctrl+C (so that it goes on after zurar); zurar itself
// starts with the default action.
std::string zurar_command(const TempDir& dir, std::string machine = "") {
  if (machine.empty()) machine = shell_quote(dir.file("a.img"));
  return "LC_ALL=C.UTF-8 sh -c " +
         shell_quote("trap : INT; " + shell_quote(ZURAR_BINARY) + " --create 16M " + machine +
                     "; echo EXIT=$?; stty -a | tr ' ' '\\n' | grep -x -e icanon -e echo -e "
                     "-icanon -e -echo | tr '\\n' ' '; echo; sleep 60");
}

bool ended_with(const Tmux& t, const std::string& status) {
  return t.wait_for_text("EXIT=" + status);
}

TEST(Terminal, FrameKeysAndTheTerminalGivenBack) {
  TempDir dir;
  Tmux t(80, 25, zurar_command(dir));
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(t.wait_for_text("Select Controller")) << t.text();

  auto rows = t.rows();
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(rows[0], "╔" + repeat("═", 78) + "╗");
  EXPECT_EQ(rows[1].rfind("║ Corvane Zurar Utility V1.4 ", 0), 0u) << rows[1];
  EXPECT_EQ(rows[2], "╚" + repeat("═", 78) + "╝");
  EXPECT_EQ(rows[23], repeat("▒", 80));
  EXPECT_EQ(rows[24], kSelectionLine);  // tmux drops the trailing blanks

  // Colours (tmux writes them where they change): blue on grey from the
  // title bar's first cell, grey on blue from the background's.
  auto coloured = t.rows(true);
  EXPECT_EQ(coloured[0].rfind("\x1b[34m\x1b[47m╔", 0), 0u) << coloured[0];
  EXPECT_EQ(coloured[3].rfind("\x1b[37m\x1b[44m▒", 0), 0u) << coloured[3];

  // Esc asks "EXIT?" at once (no escape delay to wait out); "y" leaves.
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text("EXIT?", std::chrono::seconds(5))) << t.text();
  t.send_keys({"y"});
  ASSERT_TRUE(ended_with(t, "0")) << t.text();
  // Cooked mode and echo are back, and the program's screen is gone.
  ASSERT_TRUE(t.wait_for_text("icanon echo")) << t.text();
  EXPECT_EQ(t.text().find("Corvane"), std::string::npos) << t.text();
}

TEST(Terminal, TooSmallATerminalGetsAMessageAndStatus1) {
  TempDir dir;
  Tmux t(60, 20, zurar_command(dir));
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(ended_with(t, "1")) << t.text();
  ASSERT_TRUE(t.wait_for_text("icanon echo")) << t.text();
  // The message, as the 60 columns wrap it; nothing else was drawn.
  std::string joined;
  for (const std::string& r : t.rows()) joined += r.size() == 60 ? r : r + "\n";
  EXPECT_EQ(joined.rfind("zurar: the terminal is 60 x 20; zurar needs at least 80 columns and 25 "
                         "rows\nEXIT=1\n",
                         0),
            0u)
      << joined;
}

TEST(Terminal, CtrlCAtTheMenuGivesTheTerminalBack) {
  TempDir dir;
  Tmux t(80, 25, zurar_command(dir));
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(t.wait_for_text("Select Controller")) << t.text();
  t.send_keys({"C-c"});
  ASSERT_TRUE(ended_with(t, "130")) << t.text();
  ASSERT_TRUE(t.wait_for_text("icanon echo")) << t.text();
}

TEST(Terminal, ResizeShowsAMessageWhileTooSmallAndRedrawsAfter) {
  TempDir dir;
  Tmux t(100, 30, zurar_command(dir));
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(t.wait_for_text("Select Controller")) << t.text();
  // A larger terminal shows the screen at its top left.
  auto rows = t.rows();
  EXPECT_EQ(rows[0], "╔" + repeat("═", 78) + "╗");
  EXPECT_EQ(rows[24], kSelectionLine);

  t.resize(70, 20);
  ASSERT_TRUE(t.wait_for_text("needs a terminal of at least 80 x 25")) << t.text();
  t.resize(80, 25);
  ASSERT_TRUE(t.wait_for_text("Select Controller")) << t.text();
  rows = t.rows();
  EXPECT_EQ(rows[0], "╔" + repeat("═", 78) + "╗");
  EXPECT_EQ(rows[24], kSelectionLine);
}

TEST(Terminal, AsciiStandInsWithoutAUtf8Locale) {
  TempDir dir;
  std::string command = "LC_ALL=C sh -c " +
                        shell_quote(shell_quote(ZURAR_BINARY) + " --create 16M " +
                                    shell_quote(dir.file("a.img")) + "; sleep 60");
  Tmux t(80, 25, command);
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(t.wait_for_text("Select Controller")) << t.text();
  auto rows = t.rows();
  EXPECT_EQ(rows[0], "+" + std::string(78, '=') + "+");
  EXPECT_EQ(rows[23], std::string(80, '#'));
  EXPECT_EQ(rows[24], "         <--+ Select     ^v UpDown     <F1>  Help       <ESC>  Exit");
}

TEST(Terminal, RebootNoticeTakesNoKeysAndCtrlCEndsWithStatus2) {
  TempDir dir;
  Tmux t(80, 25, zurar_command(dir, "--adapter 1:480,restart --disk 1:0:" +
                                        shell_quote(dir.file("a.img"))));
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(t.wait_for_text("Select Controller")) << t.text();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Select SCSI Device")) << t.text();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for([](const std::string& s) { return s.find("Select SCSI") == std::string::npos; }))
      << t.text();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text("EXIT?")) << t.text();
  t.send_keys({"y"});
  ASSERT_TRUE(t.wait_for_text("REBOOT!")) << t.text();
  std::string notice = t.text();
  // Keys change nothing: the notice stays exactly as it is.
  t.send_keys({"Escape", "Enter", "F1", "y"});
  EXPECT_FALSE(t.wait_for([&](const std::string& s) { return s != notice; },
                          std::chrono::milliseconds(500)))
      << t.text();
  t.send_keys({"C-c"});
  ASSERT_TRUE(ended_with(t, "2")) << t.text();
  ASSERT_TRUE(t.wait_for_text("icanon echo")) << t.text();
}

// The child processes of `pid`.
std::vector<int> children_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<int> out;
  for (int c; in >> c;) out.push_back(c);
  return out;
}

TEST(Terminal, TermSignalGivesTheTerminalBack) {
  TempDir dir;
  Tmux t(80, 25, zurar_command(dir));
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(t.wait_for_text("Select Controller")) << t.text();
  // The pane runs "sh -c ..." whose only child is zurar.
  int shell = t.pane_pid();
  ASSERT_GT(shell, 0);
  std::vector<int> children;
  for (int pid : children_of(shell))
    for (int c : children_of(pid)) children.push_back(c);
  for (int pid : children_of(shell)) children.push_back(pid);
  int zurar = 0;
  for (int pid : children) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    comm >> name;
    if (name == "zurar") zurar = pid;
  }
  ASSERT_GT(zurar, 0);
  ASSERT_EQ(kill(zurar, SIGTERM), 0);
  ASSERT_TRUE(ended_with(t, "143")) << t.text();
  ASSERT_TRUE(t.wait_for_text("icanon echo")) << t.text();
  EXPECT_EQ(t.text().find("Corvane"), std::string::npos) << t.text();
}

TEST(Terminal, ATerminalWithoutColoursGetsTheMonochromeDisplay) {
  TempDir dir;
  for (const char* how : {"TERM=vt100", "--mono"}) {
    SCOPED_TRACE(how);
    bool term = std::string(how).rfind("TERM=", 0) == 0;
    std::string command = std::string("LC_ALL=C.UTF-8 ") + (term ? how : "") + " " +
                          shell_quote(ZURAR_BINARY) + " " + (term ? "" : how) + " --create 16M " +
                          shell_quote(dir.file("a.img"));
    Tmux t(80, 25, command);
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(t.wait_for_text("Select Controller")) << t.text();
    auto coloured = t.rows(true);
    // Reverse video for the title bar (0x70), no colour anywhere.
    EXPECT_NE(coloured[0].find("\x1b[7m"), std::string::npos) << coloured[0];
    std::string all;
    for (const auto& r : coloured) all += r;
    EXPECT_FALSE(std::regex_search(all, std::regex("\x1b\\[(3|4|9|10)[0-7]m"))) << all;
    EXPECT_EQ(t.rows()[24].rfind("         ◄──┘ Select", 0), 0u);
  }
}

}  // namespace
