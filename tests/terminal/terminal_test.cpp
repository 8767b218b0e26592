// The real binary in a terminal (tmux): what the screen shows, keys, a
// resize, job control, and the terminal given back on every way out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

#include "support/files.h"
#include "support/paths.h"
#include "support/proc_stat.h"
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

// The shell command that prints zurar's exit status and whether the
// terminal's settings (`stty -g`, all of them) are as they were in
// `before`. Typed into a shell, its echo must not hold what it prints: the
// quotes split the words there.
const std::string kStatusAndTerminal =
    "echo EX''IT=$?; if [ \"$(stty -g)\" = \"$before\" ]; then echo TTY=re''stored; else echo "
    "TTY=changed; fi";

// The shell script that runs zurar (on one 16 MiB image in `dir` unless
// other machine options are given) and then prints kStatusAndTerminal. The
// shell catches Ctrl+C (so that it goes on after zurar); zurar itself
// starts with the default action.
std::string zurar_script(const TempDir& dir, std::string machine, const std::string& options) {
  if (machine.empty()) machine = shell_quote(dir.file("a.img"));
  return "trap : INT; before=$(stty -g); " + shell_quote(ZURAR_BINARY) + options +
         " --create 16M " + machine + "; " + kStatusAndTerminal;
}

// The script, then an interactive shell, so that whatever zurar left in the
// terminal's input would run there. `env` holds assignments for zurar's
// environment ("TERM=vt100"); they come after the UTF-8 locale, so that
// they may replace it.
std::string zurar_command(const TempDir& dir, std::string machine = "", const std::string& env = "",
                          const std::string& options = "") {
  return "LC_ALL=C.UTF-8 " + env + " sh -c " +
         shell_quote(zurar_script(dir, std::move(machine), options) +
                     "; trap - INT; PS1='$ ' exec sh -i");
}

bool ended_with(const Tmux& t, const std::string& status) {
  return t.wait_for_text("EXIT=" + status);
}

bool terminal_restored(const Tmux& t) { return t.wait_for_text("TTY=restored"); }

// Leaves zurar at its first menu (Esc, then "y") and checks that it ended
// with status 0 and gave the terminal's settings back.
void quit_from_the_menu(const Tmux& t) {
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text("EXIT?")) << t.text();
  t.send_keys({"y"});
  ASSERT_TRUE(ended_with(t, "0")) << t.text();
  ASSERT_TRUE(terminal_restored(t)) << t.text();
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

  // Esc asks "EXIT?" ("y" ends the run); the terminal's settings are back,
  // and the program's screen is gone.
  quit_from_the_menu(t);
  EXPECT_EQ(t.text().find("Corvane"), std::string::npos) << t.text();
}

TEST(Terminal, TooSmallATerminalGetsAMessageAndStatus1) {
  TempDir dir;
  Tmux t(60, 20, zurar_command(dir));
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(ended_with(t, "1")) << t.text();
  ASSERT_TRUE(terminal_restored(t)) << t.text();
  // The message, as the 60 columns wrap it; nothing else was drawn.
  std::string joined;
  for (const std::string& r : t.rows()) joined += r.size() == 60 ? r : r + "\n";
  EXPECT_EQ(joined.rfind("zurar: the terminal is 60 x 20; zurar needs at least 80 columns and 24 "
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
  ASSERT_TRUE(terminal_restored(t)) << t.text();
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
  ASSERT_TRUE(t.wait_for_text("needs a terminal of at least 80 x 24")) << t.text();
  // Keys typed at the message are thrown away, not acted on later: these
  // would ask "EXIT?" and answer it.
  t.send_keys({"Escape", "y"});
  // 24 rows: the title frame's top line is left out, the rest moves up.
  t.resize(80, 24);
  ASSERT_TRUE(t.wait_for_text("Select Controller")) << t.text();
  rows = t.rows();
  EXPECT_EQ(rows[0].rfind("║ Corvane Zurar Utility V1.4 ", 0), 0u) << rows[0];
  EXPECT_EQ(rows[1], "╚" + repeat("═", 78) + "╝");
  EXPECT_EQ(rows[23], kSelectionLine);
  // Keys typed now count: F1, read after the keys typed at the message,
  // opens the help while nothing asks "EXIT?".
  t.send_keys({"F1"});
  ASSERT_TRUE(t.wait_for_text("Press ESC to Exit Help")) << t.text();
  EXPECT_EQ(t.text().find("EXIT?"), std::string::npos) << t.text();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for([](const std::string& s) {
    return s.find("Press ESC to Exit Help") == std::string::npos;
  })) << t.text();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text("EXIT?")) << t.text();
  t.send_keys({"n"});
  ASSERT_TRUE(t.wait_for([](const std::string& s) { return s.find("EXIT?") == std::string::npos; }))
      << t.text();
  t.resize(80, 25);
  ASSERT_TRUE(t.wait_for([](const std::string& s) { return s.rfind("╔", 0) == 0; })) << t.text();
  rows = t.rows();
  EXPECT_EQ(rows[0], "╔" + repeat("═", 78) + "╗");
  EXPECT_EQ(rows[24], kSelectionLine);
  quit_from_the_menu(t);
}

TEST(Terminal, AsciiStandInsWithoutAUtf8Locale) {
  TempDir dir;
  Tmux t(80, 25, zurar_command(dir, "", "LC_ALL=C"));
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(t.wait_for_text("Select Controller")) << t.text();
  auto rows = t.rows();
  EXPECT_EQ(rows[0], "+" + std::string(78, '=') + "+");
  EXPECT_EQ(rows[23], std::string(80, '#'));
  EXPECT_EQ(rows[24], "         <--+ Select     ^v UpDown     <F1>  Help       <ESC>  Exit");
  quit_from_the_menu(t);
}

TEST(Terminal, RebootNoticeTakesNoKeysAndCtrlCEndsWithStatus2) {
  TempDir dir;
  Tmux t(
      80, 25,
      zurar_command(dir, "--adapter 1:480,restart --disk 1:0:" + shell_quote(dir.file("a.img"))));
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(t.wait_for_text("Select Controller")) << t.text();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Select SCSI Device")) << t.text();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for([](const std::string& s) {
    return s.find("Select SCSI") == std::string::npos;
  })) << t.text();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text("EXIT?")) << t.text();
  t.send_keys({"y"});
  ASSERT_TRUE(t.wait_for_text("REBOOT!")) << t.text();
  std::string notice = t.text();
  // Nothing reads the keys typed at the notice: every byte of Esc, Enter,
  // F1, "y" and a shell command stays in the terminal's input, and the
  // notice stays exactly as it is.
  const int before = t.input_unread();
  ASSERT_GE(before, 0);
  const std::string typed = "1b 0d 1b 4f 50 79 65 63 68 6f 20 4c 45 41 4b 45 44 0d";
  t.send_keys({"-H", "1b", "0d", "1b", "4f", "50", "79"});
  t.send_keys({"-l", "echo LEAKED"});
  t.send_keys({"-H", "0d"});
  const int sent = static_cast<int>(typed.size() + 1) / 3;
  ASSERT_TRUE(t.wait_for([&](const std::string&) { return t.input_unread() == before + sent; }))
      << t.input_unread() << " bytes unread, " << before << " before " << sent << " typed\n"
      << t.text();
  EXPECT_EQ(t.text(), notice);
  t.send_keys({"C-c"});
  ASSERT_TRUE(ended_with(t, "2")) << t.text();
  ASSERT_TRUE(terminal_restored(t)) << t.text();
  // Nothing typed at the notice reached the shell, which reads the next
  // command as its first.
  t.send_keys({"-l", "echo MA''RK"});
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for([](const std::string& s) {
    return s.find("\nMARK\n") != std::string::npos;
  })) << t.text();
  EXPECT_EQ(t.text().find("LEAKED"), std::string::npos) << t.text();
}

// The child processes of `pid`.
std::vector<int> children_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<int> out;
  for (int c; in >> c;) out.push_back(c);
  return out;
}

// The zurar process below `pid` (its child or grandchild), 0 when none.
int zurar_below(int pid) {
  std::vector<int> all = children_of(pid);
  for (int c : children_of(pid))
    for (int g : children_of(c)) all.push_back(g);
  for (int p : all) {
    std::ifstream comm("/proc/" + std::to_string(p) + "/comm");
    std::string name;
    comm >> name;
    if (name == "zurar") return p;
  }
  return 0;
}

// The state letter of a process ('T' stopped, 'S' sleeping, ...).
char state_of(int pid) {
  const std::optional<ztest::ProcStat> s = ztest::proc_stat(pid);
  return s ? s->state : '?';
}

bool wait_state(int pid, bool stopped) {
  auto end = std::chrono::steady_clock::now() + ztest::kMustCome;
  while ((state_of(pid) == 'T') != stopped) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// What a stuck stop or continue is to be understood by: the process's
// state and signal masks, the terminal's settings, and the pane.
std::string stop_report(const Tmux& t, int pid) {
  std::string out;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("State", 0) == 0 || line.rfind("Sig", 0) == 0 || line.rfind("ShdPnd", 0) == 0)
      out += line + "\n";
  ztest::ProcessResult stty =
      ztest::run_process("/bin/stty", {"-a", "-F", t.pane_format("#{pane_tty}")});
  // ZURAR_TEST_BACKTRACE=1: the threads' stacks as well (gdb).
  if (std::getenv("ZURAR_TEST_BACKTRACE"))
    out += ztest::run_process("/usr/bin/gdb",
                              {"-p", std::to_string(pid), "-batch", "-ex", "thread apply all bt"})
               .out;
  return out + stty.out + stty.err + "foreground: " + t.pane_format("#{pane_current_command}") +
         "\n" + t.text();
}

// tmux's flags for the pane: "1 0" is the alternate screen with the cursor
// hidden (zurar's screen), "0 1" the main screen with the cursor shown.
bool wait_flags(const Tmux& t, const std::string& flags) {
  return t.wait_for(
      [&](const std::string&) { return t.pane_format("#{alternate_on} #{cursor_flag}") == flags; },
      ztest::kMustCome);
}

// Ctrl+Z at varied moments (the clock redraws every second; some stops
// come at once after the screen came back): while stopped the shell has the
// main screen and a visible cursor; after fg the whole screen is drawn
// again and keys act at once, as in a non-canonical, non-echoing terminal.
TEST(Terminal, CtrlZAndFgGiveTheTerminalBackAndTakeItAgain) {
  TempDir dir;
  // A shell with job control that leaves the terminal's settings as a job
  // left them (bash puts back its own after a job that was ever stopped, and
  // so would hide a terminal not given back).
  Tmux t(80, 25, "PS1='$ ' sh -i");
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(t.wait_for_text("$")) << t.text();
  // zurar itself is the job, as ./scripts/run (which execs it) makes it;
  // nothing follows it on the line, so a stop leaves the rest to later.
  t.send_keys({"-l", "before=$(stty -g); LC_ALL=C.UTF-8 " + shell_quote(ZURAR_BINARY) +
                         " --create 16M " + shell_quote(dir.file("a.img"))});
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Select Controller")) << t.text();
  int zurar = zurar_below(t.pane_pid());
  ASSERT_GT(zurar, 0);
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE("stop " + std::to_string(i));
    std::this_thread::sleep_for(std::chrono::milliseconds(i * 53 % 300));
    t.send_keys({"C-z"});
    ASSERT_TRUE(wait_state(zurar, true)) << stop_report(t, zurar);
    ASSERT_TRUE(wait_flags(t, "0 1")) << t.pane_format("#{alternate_on} #{cursor_flag}") << "\n"
                                      << t.text();
    // The job's shell has the terminal again.
    ASSERT_TRUE(t.wait_for([&](const std::string&) {
      return t.pane_format("#{pane_current_command}") == "sh";
    })) << t.text();
    t.send_keys({"-l", "fg"});
    t.send_keys({"Enter"});
    ASSERT_TRUE(wait_state(zurar, false)) << stop_report(t, zurar);
    ASSERT_TRUE(wait_flags(t, "1 0")) << t.text();
    ASSERT_TRUE(t.wait_for([](const std::string& s) {
      return s.rfind("╔", 0) == 0 && s.find("Select Controller") != std::string::npos &&
             s.find(kSelectionLine) != std::string::npos;
    })) << t.text();
  }
  // Continued in the background (bg), it leaves the terminal to the shell;
  // fg (with no signal for a running job) brings it back.
  t.send_keys({"C-z"});
  ASSERT_TRUE(wait_state(zurar, true));
  ASSERT_TRUE(t.wait_for([&](const std::string&) {
    return t.pane_format("#{pane_current_command}") == "sh";
  })) << t.text();
  t.send_keys({"-l", "bg"});
  t.send_keys({"Enter"});
  ASSERT_TRUE(wait_state(zurar, false)) << t.text();  // continued
  // The shell answers a command typed after bg, and the main screen is
  // still the shell's.
  t.send_keys({"-l", "echo SENT''INEL"});
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("\nSENTINEL\n")) << t.text();
  EXPECT_EQ(t.pane_format("#{alternate_on} #{cursor_flag}"), "0 1") << t.text();
  t.send_keys({"-l", "fg"});
  t.send_keys({"Enter"});
  ASSERT_TRUE(wait_flags(t, "1 0")) << t.text();
  ASSERT_TRUE(t.wait_for_text("Select Controller")) << t.text();

  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text("EXIT?")) << t.text();
  EXPECT_EQ(t.text().find("^["), std::string::npos) << t.text();
  t.send_keys({"y"});
  ASSERT_TRUE(t.wait_for([&](const std::string&) {
    return t.pane_format("#{pane_current_command}") == "sh";
  })) << t.text();
  t.send_keys({"-l", kStatusAndTerminal});
  t.send_keys({"Enter"});
  ASSERT_TRUE(ended_with(t, "0")) << t.text();
  ASSERT_TRUE(terminal_restored(t)) << t.text();
}

// Row of the light bar (blue on grey) in the work area, -1 when none.
int bar_row(const Tmux& t) {
  auto rows = t.rows(true);
  for (int r = 3; r < 23 && r < static_cast<int>(rows.size()); ++r)
    if (rows[r].find("\x1b[47m") != std::string::npos) return r;
  return -1;
}

// Over ssh or a serial line an arrow key's bytes come apart: Esc first, the
// rest a little later. Up to 50 ms apart they are one key, not Esc.
TEST(Terminal, AnArrowKeySplitAcrossReadsIsOneKey) {
  TempDir dir;
  Tmux t(80, 25,
         zurar_command(
             dir, "--adapter 1:480 --adapter 2:350 --disk 1:0:" + shell_quote(dir.file("a.img")) +
                      " --disk 2:0:" + shell_quote(dir.file("b.img"))));
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(t.wait_for_text("Select Controller")) << t.text();
  int first = bar_row(t);
  ASSERT_GT(first, 0) << t.text();
  for (int gap : {2, 10, 30, 45}) {
    SCOPED_TRACE(std::to_string(gap) + " ms apart");
    // The keypad's Down and Up, as the terminal sends them in keypad mode.
    t.send_split("1b", std::chrono::milliseconds(gap), "OB");
    ASSERT_TRUE(t.wait_for([&](const std::string&) { return bar_row(t) == first + 1; }))
        << t.text();
    t.send_split("1b", std::chrono::milliseconds(gap), "OA");
    ASSERT_TRUE(t.wait_for([&](const std::string&) { return bar_row(t) == first; })) << t.text();
    EXPECT_EQ(t.text().find("EXIT?"), std::string::npos) << t.text();
  }
  quit_from_the_menu(t);
}

// ESCDELAY sets both escape waits, as in other curses programs, whichever
// way it moves them from the figures the README gives (75 ms at the menus,
// 320 ms in the partition list): each cut below is taken one way with the
// default wait and the other way with ESCDELAY's.
TEST(Terminal, EscDelayFromTheEnvironment) {
  enum class Shows { kEsc, kDown, kListLeft };
  const struct {
    const char* escdelay;
    bool in_list;
    int gap_ms;
    Shows shows;
  } cases[] = {
      {"5", false, 60, Shows::kEsc},       // by default: Down
      {"1000", false, 250, Shows::kDown},  // by default: Esc
      {"5", true, 100, Shows::kListLeft},  // by default (the sure wait): Down
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("ESCDELAY=") + c.escdelay + ", cut by " + std::to_string(c.gap_ms) +
                 " ms" + (c.in_list ? " in the partition list" : " at the adapter menu"));
    TempDir dir;
    Tmux t(80, 25,
           "ESCDELAY=" + std::string(c.escdelay) + " " +
               zurar_command(dir, "--adapter 1:480 --adapter 2:350 --disk 1:0:" +
                                      shell_quote(dir.file("a.img")) +
                                      " --disk 2:0:" + shell_quote(dir.file("b.img"))));
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(t.wait_for_text("Select Controller")) << t.text();
    if (c.in_list) {
      t.send_keys({"Enter"});
      ASSERT_TRUE(t.wait_for_text("Select SCSI Device")) << t.text();
      t.send_keys({"Enter"});
      ASSERT_TRUE(t.wait_for_text("Logical Disk Info")) << t.text();
    }
    const int first = bar_row(t);
    t.send_split("1b", std::chrono::milliseconds(c.gap_ms), "OB");
    switch (c.shows) {
      case Shows::kEsc:
        ASSERT_TRUE(t.wait_for_text("EXIT?")) << t.text();
        t.send_keys({"y"});
        ASSERT_TRUE(ended_with(t, "0")) << t.text();
        break;
      case Shows::kDown:
        ASSERT_TRUE(t.wait_for([&](const std::string&) { return bar_row(t) == first + 1; }))
            << "the cut Down was not taken as Down\n"
            << t.text();
        EXPECT_EQ(t.text().find("EXIT?"), std::string::npos) << t.text();
        quit_from_the_menu(t);
        break;
      case Shows::kListLeft:
        ASSERT_TRUE(t.wait_for_text("Select SCSI Device"))
            << "the cut Down was not taken as Esc in the list\n"
            << t.text();
        t.send_keys({"Escape"});
        ASSERT_TRUE(t.wait_for([](const std::string& s) {
          return s.find("Select SCSI Device") == std::string::npos;
        })) << t.text();
        quit_from_the_menu(t);
        break;
    }
    ASSERT_TRUE(terminal_restored(t)) << t.text();
  }
}

// Keyboards without Ins and Del: Ctrl+N creates and Ctrl+D deletes.
TEST(Terminal, CtrlNAndCtrlDStandInForInsAndDel) {
  TempDir dir;
  Tmux t(80, 25, zurar_command(dir));
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(t.wait_for_text("Select Controller")) << t.text();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Select SCSI Device")) << t.text();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Logical Disk Info")) << t.text();
  t.send_keys({"C-n"});
  ASSERT_TRUE(t.wait_for_text("Select Partition Type")) << t.text();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Create DOS Partition")) << t.text();
  t.send_keys({"Enter"});
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Create Partition ?")) << t.text();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("│  DOS  │")) << t.text();
  t.send_keys({"C-d"});
  ASSERT_TRUE(t.wait_for_text("Delete Partition ?")) << t.text();
  t.send_keys({"y"});
  ASSERT_TRUE(t.wait_for([](const std::string& s) {
    return s.find("│  DOS  │") == std::string::npos;
  })) << t.text();
  t.send_keys({"C-c"});
  ASSERT_TRUE(ended_with(t, "130")) << t.text();
  ASSERT_TRUE(terminal_restored(t)) << t.text();
}

// Terminals that cannot show a full screen are refused before anything is
// made: the image named is not created. A hardcopy type is a known one (curses
// refuses it with a status of its own), so it is not called unknown.
TEST(Terminal, ATerminalThatCannotMoveTheCursorIsRefused) {
  TempDir terminfo;
  std::string source =
      terminfo.write("hc.ti", "zurar-hardcopy|a printing terminal,\n\thc, cols#80, lines#24,\n");
  ASSERT_EQ(std::system(("tic -o " + terminfo.path().string() + " " + source).c_str()), 0);
  const std::pair<const char*, const char*> cases[] = {
      {"dumb", "cannot move the cursor"},
      {"zurar-hardcopy", "\"zurar-hardcopy\" cannot move the cursor"},
      {"no-such-terminal-type", "is unknown"},
  };
  for (const auto& [term, message] : cases) {
    SCOPED_TRACE(term);
    TempDir dir;
    Tmux t(80, 25,
           "TERMINFO=" + terminfo.path().string() + " TERM=" + std::string(term) + " " +
               zurar_command(dir));
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(ended_with(t, "1")) << t.text();
    EXPECT_NE(t.text().find(message), std::string::npos) << t.text();
    ASSERT_TRUE(terminal_restored(t)) << t.text();
    EXPECT_FALSE(std::ifstream(dir.file("a.img")).good());
  }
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
  ASSERT_TRUE(terminal_restored(t)) << t.text();
  EXPECT_EQ(t.text().find("Corvane"), std::string::npos) << t.text();
}

TEST(Terminal, ATerminalWithoutColoursGetsTheMonochromeDisplay) {
  // The environment and the options of each run; NO_COLOR set but empty
  // asks for nothing. Each run has an image of its own.
  const struct {
    const char* env;
    const char* option;
    bool mono;
  } cases[] = {
      {"TERM=vt100", "", true},
      {"", "--mono", true},
      {"NO_COLOR=1", "", true},
      {"NO_COLOR=", "", false},
  };
  std::vector<std::string> mono_screen;  // of the --mono run, without the clock's row
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.env) + c.option);
    TempDir dir;
    Tmux t(80, 25, zurar_command(dir, "", c.env, std::string(" ") + c.option));
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(t.wait_for_text("Select Controller")) << t.text();
    auto coloured = t.rows(true);
    std::string all;
    for (const auto& r : coloured) all += r;
    bool colours = std::regex_search(all, std::regex("\x1b\\[(3|4|9|10)[0-7]m"));
    EXPECT_EQ(colours, !c.mono) << all;
    EXPECT_EQ(t.rows()[24].rfind("         ◄──┘ Select", 0), 0u);
    if (c.mono) {
      // Reverse video for the title bar (0x70).
      EXPECT_NE(coloured[0].find("\x1b[7m"), std::string::npos) << coloured[0];
      coloured.erase(coloured.begin() + 1);
      if (std::string(c.option) == "--mono") {
        mono_screen = coloured;
      } else if (std::string(c.env) == "NO_COLOR=1") {
        EXPECT_EQ(coloured, mono_screen);
      }
    }
    quit_from_the_menu(t);
  }
}

// A run in a terminal holds its image until it has ended; a terminal
// session gone is one whose program has ended too, so that the next run on
// the image (the next case of a test) finds it free. Killed at once after
// its screen came up, the program outlived its tmux server often enough
// (three runs in five, measured) to refuse the next one.
TEST(Terminal, ASessionGoneHasLetItsImageGo) {
  TempDir dir;
  const std::string image = dir.file("a.img");
  const std::string keys = dir.file("keys");
  std::ofstream(keys) << "Esc \"y\"";
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("session " + std::to_string(i));
    {
      Tmux t(80, 25, zurar_command(dir));
      ASSERT_TRUE(t.ok());
      ASSERT_TRUE(t.wait_for_text("Select Controller")) << t.text();
    }
    ztest::ProcessResult r =
        ztest::run_process(ZURAR_BINARY, {"--keys", keys, image}, {.merge_output = true});
    EXPECT_EQ(r.status, 0) << r.out;
  }
}

}  // namespace
