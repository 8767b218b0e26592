// The real binary left waiting at the adapter menu: the menu keeps the
// clock current, yet the process leaves the processor idle while it waits,
// headless (where a key wait is the script's) and in a real terminal (where
// it is the terminal's poll), each measured by the process's own
// processor time.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/paths.h"
#include "support/proc_stat.h"
#include "support/screen_snapshots.h"
#include "support/tmux.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The screen snapshots written so far: 25 text lines, 25 attribute lines
// and an empty line each; only complete ones.
std::vector<std::vector<std::string>> snapshots(const fs::path& p) {
  std::vector<std::vector<std::string>> shots;
  for (ztest::Snapshot& s : ztest::read_snapshots(ztest::read_file(p)))
    shots.push_back(std::move(s.glyphs));
  return shots;
}

// User plus system time of a running process, in seconds (/proc/PID/stat
// fields 14 and 15); negative once the process is gone.
double cpu_seconds(pid_t pid) {
  const std::optional<ztest::ProcStat> s = ztest::proc_stat(pid);
  return s ? s->cpu_seconds : -1;
}

// The share of one processor `pid` uses over `span`.
double processor_share(pid_t pid, std::chrono::milliseconds span) {
  const double cpu0 = cpu_seconds(pid);
  const auto wall0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(span);
  const double cpu1 = cpu_seconds(pid);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  if (cpu0 < 0 || cpu1 < 0) return -1;
  return (cpu1 - cpu0) / wall;
}

// The first process named "zurar" below `pid`, 0 when none.
pid_t zurar_below(pid_t pid) {
  std::vector<pid_t> parents{pid};
  while (!parents.empty()) {
    const pid_t parent = parents.back();
    parents.pop_back();
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                           "/children");
    for (pid_t c; children >> c;) {
      std::string name;
      std::ifstream("/proc/" + std::to_string(c) + "/comm") >> name;
      if (name == "zurar") return c;
      parents.push_back(c);
    }
  }
  return 0;
}

// The time of day the title bar shows (row 1, columns 65 to 72), taken
// from a snapshot line of UTF-8 glyphs: the clock's characters are ASCII,
// and everything left of it on row 1 is one glyph a column.
std::string clock_of(const std::vector<std::string>& shot) {
  const std::string& row = shot.at(1);
  // Walk the UTF-8 text to column 65.
  size_t byte = 0;
  for (int col = 0; col < 65 && byte < row.size(); ++col) {
    const unsigned char lead = static_cast<unsigned char>(row[byte]);
    byte += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  }
  return row.substr(byte, 8);
}

TEST(ProcessIdle, WaitsAtTheAdapterMenuWithoutUsingTheProcessor) {
  const fs::path dir = fs::temp_directory_path() / ("zurar_idle_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path keys = dir / "keys", screen = dir / "screen", image = dir / "disk0.img";
  {
    std::ofstream k(keys);
    k << "Screen\n";
    for (int i = 0; i < 25; ++i) k << "Wait\n";  // about five seconds
    k << "Screen\nEsc \"y\"\n";
  }

  const std::string bin = ZURAR_BINARY;
  std::vector<std::string> args = {bin,      "--create",    "16M",      image.string(),
                                   "--keys", keys.string(), "--screen", screen.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, bin.c_str(), nullptr, nullptr, argv.data(), environ), 0);

  // The first snapshot is written when the menu first asks for a key.
  const auto limit = std::chrono::steady_clock::now() + 20s;
  while (snapshots(screen).empty() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(20ms);
  const auto shots_at_start = snapshots(screen);
  std::this_thread::sleep_for(200ms);

  const double cpu0 = cpu_seconds(pid);
  const auto wall0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(3s);
  const double cpu1 = cpu_seconds(pid);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();

  int status = 0;
  pid_t done = 0;
  const auto end_limit = std::chrono::steady_clock::now() + 20s;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < end_limit)
    std::this_thread::sleep_for(20ms);
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the program did not end";
  }

  ASSERT_EQ(shots_at_start.size(), 1u) << "the program never waited at the adapter menu";
  const auto shots = snapshots(screen);
  ASSERT_EQ(shots.size(), 2u);
  bool menu_shown = false;
  for (const auto& line : shots[0])
    menu_shown = menu_shown || line.find("Select Controller") != std::string::npos;
  EXPECT_TRUE(menu_shown) << "the first snapshot shows no adapter menu";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  ASSERT_GE(cpu0, 0);
  ASSERT_GE(cpu1, 0);
  const double share = (cpu1 - cpu0) / wall;
  std::printf("processor use at the adapter menu, headless: %.2f%% over %.1f s\n", share * 100,
              wall);
  EXPECT_LT(share, 0.05);
  // The clock kept running meanwhile.
  const std::string t0 = clock_of(shots[0]), t1 = clock_of(shots[1]);
  EXPECT_EQ(t0.size(), 8u);
  EXPECT_EQ(t0[2], ':');
  EXPECT_NE(t0, t1);

  fs::remove_all(dir);
}

// In tmux the program waits for keys in the terminal's poll, beside the
// clock's redraw every second: still next to nothing of a processor.
TEST(ProcessIdle, WaitsAtTheAdapterMenuOfATerminalWithoutUsingTheProcessor) {
  ztest::TempDir dir;
  ztest::Tmux t(80, 25,
                "LC_ALL=C.UTF-8 " + ztest::shell_quote(ZURAR_BINARY) + " --create 16M " +
                    ztest::shell_quote(dir.file("a.img")) + "; sleep 60");
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(t.wait_for_text("Select Controller")) << t.text();
  const pid_t zurar = zurar_below(t.pane_pid());
  ASSERT_GT(zurar, 0) << "no zurar process in the pane";
  const std::string clock0 = t.rows().at(1);
  const double share = processor_share(zurar, 3s);
  ASSERT_GE(share, 0) << "the program ended at its menu\n" << t.text();
  std::printf("processor use at the adapter menu, in a terminal: %.2f%% over 3 s\n", share * 100);
  EXPECT_LT(share, 0.05);
  // It was waiting at the menu all along, the clock going on.
  EXPECT_NE(t.rows().at(1), clock0) << t.text();
  EXPECT_NE(t.text().find("Select Controller"), std::string::npos) << t.text();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text("EXIT?")) << t.text();
  t.send_keys({"y"});
  EXPECT_TRUE(ztest::wait_until([&] { return ztest::process_ended(zurar); }));
}

}  // namespace
