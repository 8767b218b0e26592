// A terminal that goes away under the program: the pane is closed (tmux
// kills it, so the terminal's master side is gone and the kernel hangs the
// terminal up), not a signal sent by hand. The program must end by the
// hangup signal itself (not by a crash, nor spinning on a terminal it can
// no longer read), and leave the image as it was: a table changed in the
// editor but never written stays unwritten. How it ended is told by strace,
// run detached (-DDD: a grandchild in a session of its own), so that the
// program stays the pane's process and its session's leader. A program
// started by a shell script is not its session's leader and gets no hangup
// signal from the kernel: it must see the hangup on its terminal and end by
// that signal all the same.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/partition_table.h"
#include "support/block0.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/proc_stat.h"
#include "support/run_process.h"
#include "support/tmux.h"
#include "support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using ztest::Block;

// Block 0 with the stored loader and a type 0xFE entry on cylinders 1 to 5
// (blocks 945 to 5669).
Block OldBlock0() { return ztest::loader_block({{0, ztest::own_entry(0xFE, 1, 5)}}); }

struct Case {
  const char* name;
  std::vector<std::string> keys;  // tmux key names
  std::vector<std::string>
      until;           // after each key, the text to wait for ("!text": until it has gone)
  bool leader = true;  // false: run by a shell that stays the session's leader
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"AtTheAdapterMenu", {}, {}},
    // Into the editor, the partition deleted: the table in memory differs
    // from the one on the disk when the terminal goes.
    {"InTheEditorWithAChange",
     {"Enter", "Enter", "DC", "Enter"},
     {"Target 0", "ZIDAZUR", "Delete Partition ?", "!Delete Partition ?"}},
    {"InTheEditorStartedByAScript",
     {"Enter", "Enter", "DC", "Enter"},
     {"Target 0", "ZIDAZUR", "Delete Partition ?", "!Delete Partition ?"},
     false},
};

class TerminalHangup : public ::testing::TestWithParam<Case> {};

TEST_P(TerminalHangup, TheProgramEndsAndTheImageIsUnchanged) {
  const Case& c = GetParam();
  ztest::TempDir dir;
  const std::string image = (dir.path() / "disk.img").string();
  const std::string ending = (dir.path() / "ending").string();
  {
    int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 945 * 40 * 512), 0);
    const Block b = OldBlock0();
    ASSERT_EQ(::pwrite(fd, b.data(), 512, 0), 512);
    ::close(fd);
  }
  const std::string run = "strace -DDD -q -e trace=none -o " + ztest::shell_quote(ending) + " " +
                          ztest::shell_quote(ZURAR_BINARY) + " " + ztest::shell_quote(image);
  // The script's shell takes the hangup signal and lives on after it.
  const std::string command =
      "LC_ALL=C.UTF-8 TERM=xterm-256color exec " +
      (c.leader ? run : "sh -c " + ztest::shell_quote("trap : HUP; " + run + "; :"));
  ztest::Tmux tmux(80, 25, command);
  ASSERT_TRUE(tmux.ok());
  auto wait_text = [&](std::string text) {
    const bool gone = text[0] == '!';
    if (gone) text.erase(0, 1);
    return tmux.wait_for(
        [&](const std::string& pane) { return (pane.find(text) == std::string::npos) == gone; });
  };
  bool ready = wait_text("Select Controller");
  for (size_t k = 0; ready && k < c.keys.size(); ++k) {
    tmux.send_keys({c.keys[k]});
    ready = wait_text(c.until[k]);
  }
  const pid_t pid = tmux.pane_pid();
  const std::string pane = tmux.text();
  ASSERT_TRUE(ready) << pane;
  ASSERT_GT(pid, 0);
  ASSERT_FALSE(ztest::process_ended(pid)) << "the program was gone before the pane closed";

  tmux.kill_pane();
  const bool ended = ztest::wait_until([&] { return ztest::process_ended(pid); });
  if (!ended) ::kill(pid, SIGKILL);
  EXPECT_TRUE(ended) << "the program still ran after its terminal went away\n" << pane;
  EXPECT_TRUE(ztest::wait_until([&] {
    return ztest::read_file(ending).find("+++") != std::string::npos;
  })) << "strace never saw the end";
  // The signals it got, then how it ended.
  const std::string told = ztest::read_file(ending);
  const size_t last = told.rfind('\n', told.size() - 2);
  EXPECT_EQ(told.substr(last == std::string::npos ? 0 : last + 1), "+++ killed by SIGHUP +++\n")
      << told;

  Block now{};
  int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pread(fd, now.data(), 512, 0), 512);
  ::close(fd);
  EXPECT_TRUE(now == OldBlock0()) << "block 0 changed";
}

INSTANTIATE_TEST_SUITE_P(PaneClosed, TerminalHangup, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
