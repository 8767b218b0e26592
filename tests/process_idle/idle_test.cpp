// The real binary left waiting at the adapter menu: the menu keeps the
// clock current, yet the process leaves the processor idle while it waits.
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
  std::printf("processor use at the adapter menu: %.2f%% over %.1f s\n", share * 100, wall);
  EXPECT_LT(share, 0.05);
  // The clock kept running meanwhile.
  const std::string t0 = clock_of(shots[0]), t1 = clock_of(shots[1]);
  EXPECT_EQ(t0.size(), 8u);
  EXPECT_EQ(t0[2], ':');
  EXPECT_NE(t0, t1);

  fs::remove_all(dir);
}

}  // namespace
