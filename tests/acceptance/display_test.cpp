// The display as the terminal shows it: a monochrome run, a terminal
// resized while a menu is open, and a terminal too small from the start.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "acceptance/session.h"
#include "support/screen_snapshots.h"

namespace {

using namespace ztest;

// The SGR parameters tmux writes in a captured pane, each as it stands
// ("7", "0", "34", ...).
std::set<std::string> sgr_parameters(const std::vector<std::string>& rows) {
  static const std::regex kSgr("\x1b\\[([0-9;]*)m");
  std::set<std::string> out;
  for (const std::string& r : rows) {
    for (auto it = std::sregex_iterator(r.begin(), r.end(), kSgr); it != std::sregex_iterator();
         ++it) {
      std::stringstream params((*it)[1].str());
      for (std::string p; std::getline(params, p, ';');) out.insert(p.empty() ? "0" : p);
    }
  }
  return out;
}

// Every attribute byte of every snapshot in a --screen file.
std::set<std::string> snapshot_attributes(const std::string& snapshots) {
  std::set<std::string> out;
  for (const Snapshot& s : read_snapshots(snapshots))
    for (const std::string& row : s.attrs)
      for (size_t c = 0; c + 2 <= row.size(); c += 2) out.insert(row.substr(c, 2));
  return out;
}

std::string joined(const std::set<std::string>& s) {
  std::string out;
  for (const std::string& e : s) out += e + " ";
  return out;
}

// The screens of a monochrome run: every menu, a help screen, the creation
// dialog and its confirmation, a message, and the REBOOT notice.
// A step's text may be on the screen before its keys are read (a window
// still open over it): `gone` is what must have left first, so that an Esc
// and the next key never arrive together (ESC and a key within the escape
// wait are Alt with that key, which is ignored).
struct MonoStep {
  std::vector<std::string> keys;
  std::string shows;
  std::string gone = "";
};
const MonoStep kMonoSteps[] = {
    {{}, "Select Controller"},
    {{"F1"}, "Press ESC to Exit Help"},
    {{"Escape"}, "Select Controller", "Press ESC to Exit Help"},
    {{"Enter"}, "Select SCSI Device For Partition"},
    {{"Enter"}, "Logical Disk Info"},
    {{"IC"}, "Select Partition Type"},
    {{"Enter"}, "Create DOS Partition"},
    {{"Enter"}, "Create DOS Partition"},
    {{"Enter"}, "Create Partition ?"},
    {{"Enter"}, "1023  472"},  // the DOS range offered, 0 to 1023
    {{"IC"}, "Select Partition Type"},
    {{"Enter"}, "DOS Partition Already Exists"},
    {{"Escape"}, "Select Partition Type", "DOS Partition Already Exists"},
    {{"Escape"}, " Type    Start   End   Megs ", "Select Partition Type"},
    {{"Escape"}, "New Partition(s) Created"},
    {{"Escape"}, "Select SCSI Device For Partition", "New Partition(s) Created"},
    {{"Escape"}, "Select Controller", "Select SCSI Device For Partition"},
    {{"Escape"}, "EXIT?"},
    {{"y"}, "REBOOT!"},
};

TEST(Display, MonochromeShowsNoColour) {
  DataHome home;
  Session s(home, {"--mono"});
  ASSERT_TRUE(s.ok());
  bool reverse_seen = false;
  for (const MonoStep& step : kMonoSteps) {
    if (!step.keys.empty()) s.keys(step.keys);
    if (!step.gone.empty()) {
      GONE(s, step.gone);
    }
    SEE(s, step.shows);
    reverse_seen = reverse_seen || sgr_parameters(s.rows(true)).count("7") > 0;
    // Normal, bright (the menus' titles) and reverse video, and resets:
    // no colour on any screen.
    auto rows = s.rows(true);
    for (const std::string& p : sgr_parameters(rows)) {
      EXPECT_TRUE(p == "0" || p == "1" || p == "7" || p == "22" || p == "27" || p == "39" ||
                  p == "49")
          << "\"" << step.shows << "\": SGR " << p << " in\n"
          << s.screen();
    }
  }
  EXPECT_TRUE(reverse_seen);
  s.keys({"C-c"});
  EXPECT_EQ(s.exit_status(), 2) << s.screen();
  SEE(s, "TTY=restored");

  // The same screens headless: the attribute bytes themselves.
  DataHome again;
  std::string script;
  for (const MonoStep& step : kMonoSteps) {
    for (const std::string& k : step.keys)
      script += k == "Escape" ? "Esc " : k == "IC" ? "Ins " : k == "y" ? "\"y\" " : k + " ";
    script += "Screen\n";
  }
  HeadlessRun run = run_headless(again, script, {"--mono"});
  ASSERT_EQ(run.status, 2) << run.err;
  const auto attributes = snapshot_attributes(run.snapshots);
  // Grey on black, black on grey, black on black (shadows), and the
  // menus' titles in bright white on black.
  EXPECT_EQ(attributes, (std::set<std::string>{"00", "07", "0F", "70"})) << joined(attributes);
}

TEST(Display, ResizedWhileAMenuIsOpenRedrawsTheSameScreen) {
  DataHome home;
  Session s(home);
  ASSERT_TRUE(s.ok());
  SEE(s, "Select Controller");
  s.keys({"Enter"});
  SEE(s, "Select SCSI Device For Partition");
  s.keys({"F1"});
  SEE(s, "Press ESC to Exit Help");
  const auto before = s.rows(true);
  const auto before_text = s.rows();

  s.tmux().resize(60, 18);
  SEE(s, "needs a terminal of at least 80 x 24");
  s.tmux().resize(80, 25);
  SEE(s, "Press ESC to Exit Help");
  auto after = s.rows(true);
  ASSERT_EQ(after.size(), before.size()) << s.screen();
  for (size_t r = 0; r < after.size(); ++r) {
    if (r == 1) continue;  // the clock moves on
    EXPECT_EQ(after[r], before[r]) << "row " << r << "\n" << s.screen();
  }

  // A larger terminal shows the same screen at its top left; the program
  // goes on as before.
  s.tmux().resize(100, 30);
  SEE(s, "Press ESC to Exit Help");
  const auto larger = s.rows();
  ASSERT_EQ(larger.size(), 30u) << s.screen();
  for (size_t r = 0; r < 25; ++r) {
    if (r == 1) continue;
    EXPECT_EQ(larger[r], before_text[r]) << "row " << r << "\n" << s.screen();
  }
  for (size_t r = 25; r < 30; ++r) EXPECT_EQ(larger[r], "") << s.screen();
  s.keys({"Escape"});
  GONE(s, "Press ESC to Exit Help");
  SEE(s, "Select SCSI Device For Partition");
  s.keys({"Escape"});
  GONE(s, "Select SCSI Device For Partition");
  s.keys({"Escape"});
  SEE(s, "EXIT?");
  s.keys({"y"});
  EXPECT_EQ(s.exit_status(), 0) << s.screen();
  SEE(s, "TTY=restored");
}

TEST(Display, ATerminalTooSmallIsRefusedBeforeAnythingIsDrawn) {
  struct Size {
    int cols, rows;
  };
  for (Size size : {Size{79, 25}, Size{80, 23}}) {
    DataHome home;
    Session s(home, {}, size.cols, size.rows);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s.exit_status(), 1) << s.screen();
    SEE(s, "TTY=restored");
    // Only the message stands before the status: no frame was drawn, and
    // the default machine's images were not even made.
    const std::string message = "zurar: the terminal is " + std::to_string(size.cols) + " x " +
                                std::to_string(size.rows) +
                                "; zurar needs at least 80 columns and 24 rows";
    std::string text;
    for (const std::string& r : s.rows()) text += r;  // long lines wrap
    EXPECT_EQ(text.rfind(message + "EXIT=1", 0), 0u) << s.screen();
    EXPECT_FALSE(std::filesystem::exists(home.path() + "/zurar")) << s.screen();
  }
}

}  // namespace
