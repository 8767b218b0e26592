// Crash consistency of the real program. One headless run creates a large
// partition, leaves the editor (block 0 is written with the new table),
// then formats the new partition. The run is killed (SIGKILL) at moments
// spread over the whole run, and at events: one of its writes is slowed on
// purpose (the disk's delay=MS@BLOCK fault), the signal goes once that
// write is seen to have begun (the block written just before it holds its
// new contents, or the screen snapshot taken just before the table is
// written has appeared), and the slowed block is then found unwritten, so
// the kill landed inside that write. After each kill:
//   - block 0 is the old table or the new one, never a mix;
//   - nothing outside block 0 and the partition being formatted changed,
//     and every block written there is whole (as the finished run wrote it);
//   - nothing of the format is on the disk before the new table is;
//   - `zurar --undo` puts the image back exactly as it was before the run
//     (or, killed before its first write, finds nothing to undo and the
//     image is as it was).
// SIGINT, SIGTERM and SIGHUP at those events end the process promptly by
// that signal, with the same guarantees, and a format they stop is taken
// back (the table stays as the run wrote it); in a terminal, the terminal
// is given back as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/partition_table.h"
#include "support/block0.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/run_process.h"
#include "support/tmux.h"
#include "support/wait_until.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using ztest::Block;

constexpr uint64_t kBlocks = 945 * 400;
constexpr uint32_t kNewStart = 10, kNewEnd = 399;  // the partition created and formatted

Block OldBlock0() { return ztest::loader_block({{0, ztest::own_entry(kTypeZIDAZUR, 1, 5)}}); }

std::string Field(const std::string& text) {
  std::string k;
  for (int i = 0; i < 11; ++i) k += "Del ";
  return k + "\"" + text + "\" Enter ";
}

// Adapter, disk; create the ZIDAZUR partition; a snapshot of the screen;
// leave the list (block 0 is written); take the format offer; format the
// new line; leave.
std::string KeyScript() {
  return "Enter Enter Ins \"s\" " + Field(std::to_string(kNewStart)) +
         Field(std::to_string(kNewEnd)) +
         "Enter Screen Esc Enter Down Enter \"y\" Esc Esc Esc Esc \"y\"";
}

// The volume on cylinders 10 to 399, by hand: 390 x 945 = 368550 blocks
// from block 9450; 8 blocks a cluster, 46068 clusters, tables of (2 x 46068
// + 511) / 512 = 180 blocks. The boot sector, then the tables' blocks 1 to
// 179 (the first table's, then the second's), the root's 32 blocks, the
// tables' heads, and last their final blocks again: 2 x 46068 = 179 x 512
// + 488, so each final block is written zeroed first, its tail of bad
// marks from byte 488 at the very end.
constexpr uint64_t kBoot = 9450, kFat1 = 9451, kFat2 = 9631, kRoot = 9811, kFatBlocks = 180;
constexpr uint64_t kTail1 = kFat1 + kFatBlocks - 1, kTail2 = kFat2 + kFatBlocks - 1;

// A write slowed on purpose, and what shows that it has begun: `announce`
// holding `announced`, or (announce 0 with the screen) the snapshot taken
// just before block 0 is written. `before` is what the slowed block still
// holds while its write waits.
enum class Shows { kNewContents, kZeros, kScreen };
struct Event {
  const char* name;
  uint64_t slowed;
  Shows shows;
  uint64_t announce;
  bool before_is_zero;  // the slowed block was zeroed by an earlier write
};
const Event kEvents[] = {
    {"inside the table write", 0, Shows::kScreen, 0, false},
    {"at the boot sector, the table written", kBoot, Shows::kNewContents, 0, false},
    {"inside the first table", kFat1 + 90, Shows::kZeros, kFat2 + 89, false},
    {"at the root, the tables cleared", kRoot, Shows::kZeros, kTail2, false},
    {"at the heads, the root written", kFat1, Shows::kZeros, kRoot + 31, false},
    {"at the first tail, the heads written", kTail1, Shows::kNewContents, kFat2, true},
};
// Long enough that the signal lands inside the slowed write however late
// this test's own process is scheduled on a loaded machine, and within the
// program's wait for a late command (3 s, then up to 6 s more), so that the
// run itself goes on as usual. A signalled run ends at once, so the length
// costs nothing.
constexpr int kSlowMs = 8000;

// Blocks that hold old data before the run (beside block 0): the rest of
// the first track, the start of the old partition, the start of the new one
// (more than its boot sector, tables and root directory), the block after
// it and the last block. Any change to them shows.
std::vector<uint64_t> OldDataBlocks() {
  std::vector<uint64_t> lbas;
  auto range = [&](uint64_t first, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) lbas.push_back(first + i);
  };
  range(1, 62);
  range(945, 64);
  range(uint64_t{kNewStart} * 945, 400);
  range(uint64_t{kNewEnd + 1} * 945 - 1, 1);
  range(kBlocks - 1, 1);
  return lbas;
}

Block OldData(uint64_t lba) {
  Block b;
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>((lba * 7 + i) | 1);
  return b;
}

void MakeImage(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kBlocks * 512)), 0);
  Block b = OldBlock0();
  ASSERT_EQ(::pwrite(fd, b.data(), b.size(), 0), 512);
  for (uint64_t lba : OldDataBlocks()) {
    b = OldData(lba);
    ASSERT_EQ(::pwrite(fd, b.data(), b.size(), static_cast<off_t>(lba * 512)), 512);
  }
  ::close(fd);
}

Block ReadBlock(int fd, uint64_t lba) {
  Block b{};
  if (::pread(fd, b.data(), b.size(), static_cast<off_t>(lba * 512)) != 512) b.fill(0xEE);
  return b;
}

// The blocks that hold data: every allocated extent of the sparse image
// (a hole reads as zeros and was never written), plus `also`, each with
// its contents.
std::map<uint64_t, Block> Blocks(const std::string& path, const std::vector<uint64_t>& also) {
  std::map<uint64_t, Block> out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  off_t end = ::lseek(fd, 0, SEEK_END);
  off_t at = 0;
  while (at < end) {
    off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0) break;
    off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < 0) hole = end;
    for (off_t b = data / 512; b < (hole + 511) / 512; ++b)
      out[static_cast<uint64_t>(b)] = ReadBlock(fd, b);
    at = hole;
  }
  for (uint64_t lba : also) out[lba] = ReadBlock(fd, lba);
  ::close(fd);
  return out;
}

// How long a run (or its end after a signal) may take before it counts as
// hung: a loaded machine's flushes can take many times their usual time, so
// only a limit just below the suite's own for the test (1500 s) says more
// than a slow machine would.
constexpr std::chrono::seconds kRunLimit{1200};

struct Child {
  pid_t pid = -1;
  Clock::time_point started;
};

// Standard error goes to `err`.
Child Spawn(const std::vector<std::string>& argv, const std::string& err = "/dev/null") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  Child c;
  c.started = Clock::now();
  if (posix_spawn(&c.pid, args[0], &actions, nullptr, args.data(), environ) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return c;
}

// Waits at most `limit` for the child; its wait status, or -1 when it is
// still running (it is then killed).
int Reap(Child& c, std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(c.pid, &status, WNOHANG);
    if (r == c.pid) return status;
    if (Clock::now() >= end) {
      ::kill(c.pid, SIGKILL);
      ::waitpid(c.pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(200us);
  }
}

enum class Stage { BeforeTable, TableOnly, MidFormat, Formatted };

class CrashConsistency : public ::testing::Test {
 protected:
  void SetUp() override {
    // The runs' undo journals, here rather than in the home folder.
    state = (dir.path() / "state").string();
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    keys = (dir.path() / "keys").string();
    screen = (dir.path() / "screen").string();
    err = (dir.path() / "stderr").string();
    std::ofstream(keys) << KeyScript();
    image = (dir.path() / "disk.img").string();
    old0 = OldBlock0();

    // The reference: the whole run, uninterrupted.
    MakeImage(image);
    Child c = Spawn(Argv());
    ASSERT_GT(c.pid, 0);
    int status = Reap(c, kRunLimit);
    run_time = Clock::now() - c.started;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "reference run status " << status;
    for (uint64_t lba : OldDataBlocks()) initial[lba] = OldData(lba);
    initial[0] = old0;
    std::vector<uint64_t> watched;
    for (auto& [lba, b] : initial) watched.push_back(lba);
    finished = Blocks(image, watched);
    new0 = finished[0];
    ASSERT_NE(new0, old0) << "the run did not change the table";
    for (auto& [lba, b] : finished) {
      if (b == Initial(lba)) continue;
      ASSERT_TRUE(lba == 0 || InNewPartition(lba)) << "the reference run changed block " << lba;
      if (lba != 0) ++format_blocks;
    }
    ASSERT_GT(format_blocks, 300u);
    for (auto& [lba, b] : finished) watched.push_back(lba);
    watch = watched;
  }

  Block Initial(uint64_t lba) const {
    auto it = initial.find(lba);
    return it == initial.end() ? Block{} : it->second;
  }
  Block Finished(uint64_t lba) const {
    auto it = finished.find(lba);
    return it == finished.end() ? Block{} : it->second;
  }
  static bool InNewPartition(uint64_t lba) {
    return lba >= uint64_t{kNewStart} * 945 && lba < uint64_t{kNewEnd + 1} * 945;
  }

  // The run, with `disk_faults` (",delay=500@0") on its disk.
  std::vector<std::string> Argv(const std::string& disk_faults = "") const {
    return {ZURAR_BINARY, "--keys", keys,
            "--screen",   screen,   "--adapter",
            "1:480",      "--disk", "1:0:" + image + disk_faults};
  }

  // Checks the image after an interrupted run and tells how far it got.
  Stage Check(const std::string& when) {
    auto now = Blocks(image, watch);
    const Block b0 = now[0];
    const bool is_old = b0 == old0, is_new = b0 == new0;
    EXPECT_TRUE(is_old || is_new) << when << ": block 0 is neither the old nor the new table";
    size_t changed = 0, formatted = 0;  // blocks changed; of them, those as the run left them
    for (auto& [lba, b] : now) {
      if (lba == 0) continue;
      const Block before = Initial(lba), after = Finished(lba);
      if (b == before) continue;
      // The formatter clears the tables' final blocks before it writes
      // their tails: there, and only there, all zeros is a state between.
      const bool tail = lba == kTail1 || lba == kTail2;
      if (b != after && !(tail && b == Block{})) {
        ADD_FAILURE() << when << ": block " << lba << " holds neither its old nor its new contents";
      } else if (!InNewPartition(lba)) {
        ADD_FAILURE() << when << ": block " << lba
                      << " changed, outside block 0 and the formatted partition";
      } else {
        ++changed;
        formatted += b == after;
      }
    }
    if (is_old) {
      EXPECT_EQ(changed, 0u) << when << ": the format began before the table was on the disk";
      return Stage::BeforeTable;
    }
    if (changed == 0) return Stage::TableOnly;
    return formatted < format_blocks ? Stage::MidFormat : Stage::Formatted;
  }

  // After an interrupted run: the undo gives back the image as it was.
  void CheckUndo(const std::string& when) {
    ztest::ProcessResult r = ztest::run_process(ZURAR_BINARY, {"--undo", image},
                                                {.limit = kRunLimit, .merge_output = true});
    if (r.status != 0) {
      EXPECT_EQ(r.status, 1) << when << ": " << r.out;
      EXPECT_NE(r.out.find("nothing to undo"), std::string::npos) << when << ": " << r.out;
    }
    for (auto& [lba, b] : Blocks(image, watch)) {
      if (b != Initial(lba))
        ADD_FAILURE() << when << ": block " << lba << " was not put back\n" << r.out;
    }
  }

  // A fresh image and journal folder, and the run started on them.
  Child Start(const std::string& disk_faults = "") {
    std::error_code ec;
    fs::remove_all(state, ec);
    fs::remove(screen, ec);
    MakeImage(image);
    Child c = Spawn(Argv(disk_faults), err);
    EXPECT_GT(c.pid, 0);
    return c;
  }

  // Sends `sig` to the run and reaps it; its wait status.
  int End(Child& c, int sig) {
    ::kill(c.pid, sig);
    int status = Reap(c, kRunLimit);
    EXPECT_NE(status, -1) << "the program did not end after signal " << sig;
    return status;
  }

  // One run, ended by `sig` at `at` after its start; the child's wait status.
  int RunUntil(std::chrono::microseconds at, int sig) {
    Child c = Start();
    std::this_thread::sleep_until(c.started + at);
    return End(c, sig);
  }

  // What a block holds, in words, for the messages.
  std::string Describe(uint64_t lba, const Block& b) const {
    if (b == Initial(lba)) return "its old contents";
    if (b == Finished(lba)) return "its contents at the end of the run";
    if (b == Block{}) return "zeros";
    return "other bytes";
  }

  // Whether the run has ended (without reaping it).
  static bool Exited(const Child& c) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(c.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == c.pid;
  }

  // One run with the event's write slowed, ended by `sig` once the write has
  // begun; checks that the slowed block is still unwritten. The wait for the
  // event has no limit of its own: the run passes it or ends, however long
  // a loaded machine takes (the suite's test timeout bounds the rest).
  int RunUntilEvent(const Event& e, int sig, const std::string& when) {
    Child c = Start(",delay=" + std::to_string(kSlowMs) + "@" + std::to_string(e.slowed));
    const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    auto seen = [&] {
      switch (e.shows) {
        case Shows::kScreen: {
          std::error_code ec;
          return fs::file_size(screen, ec) > 0 && !ec;
        }
        case Shows::kZeros:
          return ReadBlock(fd, e.announce) == Block{};
        case Shows::kNewContents:
          return ReadBlock(fd, e.announce) == Finished(e.announce);
      }
      return false;
    };
    bool begun = false;
    while (!(begun = seen()) && !Exited(c)) std::this_thread::sleep_for(200us);
    const Block slowed = ReadBlock(fd, e.slowed), announced = ReadBlock(fd, e.announce);
    const int status = End(c, sig);
    const Block after = ReadBlock(fd, e.slowed);
    ::close(fd);
    EXPECT_TRUE(begun) << when << ": the run ended before the write began; block " << e.announce
                       << " holds " << Describe(e.announce, announced);
    const Block unwritten = e.before_is_zero ? Block{} : Initial(e.slowed);
    // A termination signal takes the format back: the block then holds
    // what it held before the run.
    const Block left = sig == SIGKILL ? unwritten : Initial(e.slowed);
    EXPECT_TRUE(!begun || (slowed == unwritten && after == left))
        << when << ": block " << e.slowed << " held " << Describe(e.slowed, slowed)
        << " as the signal was sent and " << Describe(e.slowed, after) << " after it; "
        << (e.before_is_zero ? "zeros" : "its old contents") << " and then "
        << Describe(e.slowed, left) << " were to be there";
    return status;
  }

  ztest::TempDir dir;
  std::string state, keys, screen, err, image;
  Block old0{}, new0{};
  std::map<uint64_t, Block> initial, finished;
  std::vector<uint64_t> watch;
  size_t format_blocks = 0;
  Clock::duration run_time{};
};

TEST_F(CrashConsistency, KilledAtAnyMomentTheDiskHoldsTheOldOrTheNewState) {
  std::mt19937 rng(12);
  std::map<Stage, int> seen;
  const auto total = std::chrono::duration_cast<std::chrono::microseconds>(run_time);
  // At events: inside the table write, and at writes all through the format.
  for (const Event& e : kEvents) {
    const std::string when = std::string("killed ") + e.name;
    RunUntilEvent(e, SIGKILL, when);
    const Stage stage = Check(when);
    if (e.slowed == 0) {
      EXPECT_EQ(stage, Stage::BeforeTable) << when;
    } else if (e.slowed == kBoot) {
      EXPECT_EQ(stage, Stage::TableOnly) << when;
    } else {
      EXPECT_EQ(stage, Stage::MidFormat) << when;
    }
    ++seen[stage];
    CheckUndo(when);
  }
  // Anywhere in a run as long as the reference run.
  std::uniform_int_distribution<int64_t> d(0, total.count());
  for (int i = 0; i < 20; ++i) {
    const std::chrono::microseconds at(d(rng));
    RunUntil(at, SIGKILL);
    const std::string when = "killed at " + std::to_string(at.count()) + " us";
    ++seen[Check(when)];
    CheckUndo(when);
  }
  std::printf(
      "run %lld us; stages: before the table %d, table only %d, mid-format %d, formatted %d\n",
      static_cast<long long>(total.count()), seen[Stage::BeforeTable], seen[Stage::TableOnly],
      seen[Stage::MidFormat], seen[Stage::Formatted]);
}

TEST_F(CrashConsistency, TerminationSignalsDuringWritesEndTheRunCleanly) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (const Event& e : kEvents) {
      const std::string when = std::string(strsignal(sig)) + " " + e.name;
      const int status = RunUntilEvent(e, sig, when);
      const Stage stage = Check(when);
      const std::string said = ztest::read_file(err);
      // A format the signal stopped is taken back: the table the run wrote
      // stays, no block of the format does, and the user is told (at the
      // boot sector the signal may come before the format began).
      if (e.slowed != 0) {
        EXPECT_EQ(stage, Stage::TableOnly) << when;
      }
      const bool format_begun = e.slowed != 0 && (e.slowed != kBoot || !said.empty());
      if (!format_begun) {
        EXPECT_EQ(said.find("format"), std::string::npos) << when << ": " << said;
      } else {
        EXPECT_NE(said.find("disk.img: the format of the partition on cylinders 10 to 399 was "
                            "stopped"),
                  std::string::npos)
            << when << ": " << said;
        EXPECT_NE(said.find("the partition is as it was before the format"), std::string::npos)
            << when << ": " << said;
      }
      CheckUndo(when);
      // Ended by the signal itself, in the middle of the run.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << when << ": status " << status;
    }
  }
}

// In a terminal: a termination signal inside a format gives the terminal
// back as it was (settings, main screen), takes the format back (every
// block of the disk as it was before the run) and says so. The format is that of
// the old partition (cylinders 1 to 5: blocks 945 to 5669, FAT16 of one
// block a cluster, 4654 clusters, tables of 19 blocks at 946 and 965, the
// root at 984); its root's first block is slowed, and the signal goes once
// the block written just before it (the second table's last, zeroed first)
// reads as zeros.
constexpr uint64_t kOldFirst = 945, kOldEnd = 5670;  // the old partition's blocks
constexpr uint64_t kOldRoot = 984, kOldTail2 = 983, kOldTail1 = 964;

TEST(TerminalSignals, TerminalIsRestoredAfterASignalInsideAFormat) {
  ztest::TempDir dir;
  const std::string image = (dir.path() / "disk.img").string();
  // The reference: the same format, headless and whole.
  MakeImage(image);
  std::map<uint64_t, Block> initial = Blocks(image, OldDataBlocks());
  const std::string keys = dir.write("keys", "Enter Enter Enter \"y\" Esc Esc Esc Esc \"y\"");
  const ztest::ProcessResult ref =
      ztest::run_process(ZURAR_BINARY, {"--keys", keys, image},
                         {.env = {"XDG_STATE_HOME=" + (dir.path() / "state-reference").string()},
                          .limit = kRunLimit,
                          .merge_output = true});
  ASSERT_EQ(ref.status, 0) << ref.out;
  std::vector<uint64_t> watch = OldDataBlocks();
  std::map<uint64_t, Block> finished = Blocks(image, watch);
  for (auto& [lba, b] : finished) watch.push_back(lba);
  ASSERT_NE(finished[kOldTail2], Block{}) << "the second table ends in no tail of bad marks";
  ASSERT_NE(finished[kOldRoot], initial[kOldRoot]) << "the format did not write the root";
  auto at = [](const std::map<uint64_t, Block>& m, uint64_t lba) {
    auto it = m.find(lba);
    return it == m.end() ? Block{} : it->second;
  };
  auto describe = [&](uint64_t lba, const Block& b) {
    if (b == at(initial, lba)) return "its old contents";
    if (b == at(finished, lba)) return "what the format writes";
    if (b == Block{}) return "zeros";
    return "other bytes";
  };

  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    MakeImage(image);
    const std::string tag = std::to_string(sig);
    const std::string pidfile = (dir.path() / ("pid" + tag)).string();
    const std::string before = (dir.path() / ("before" + tag)).string();
    const std::string after = (dir.path() / ("after" + tag)).string();
    const std::string done = (dir.path() / ("done" + tag)).string();
    const std::string state = (dir.path() / ("state" + tag)).string();  // its own journals
    // Slowed well past any lateness of this test's own process, and within
    // the program's 3 + 6 s wait for a late command.
    const std::string disk = "1:0:" + image + ",delay=8000@" + std::to_string(kOldRoot);
    const std::string command =
        "stty -g > '" + before + "'; XDG_STATE_HOME='" + state +
        "' LC_ALL=C.UTF-8 TERM=xterm-256color sh -c 'echo $$ > \"" + pidfile + "\"; exec \"" +
        ZURAR_BINARY + "\" --adapter 1:480 --disk \"" + disk +
        "\"'; echo \"status $?\"; stty -g > '" + after + "'; touch '" + done + "'; sleep 60";
    ztest::Tmux tmux(80, 25, command);
    ASSERT_TRUE(tmux.ok());
    ASSERT_TRUE(tmux.wait_for_text("Select Controller")) << tmux.text();
    tmux.send_keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for_text("Target 0")) << tmux.text();
    tmux.send_keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for_text("ZIDAZUR")) << tmux.text();
    tmux.send_keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for_text("(y/n)")) << tmux.text();
    tmux.send_keys({"y"});
    pid_t pid = 0;
    std::ifstream(pidfile) >> pid;
    ASSERT_GT(pid, 0);
    // The event, however long a loaded machine takes to come to it: the
    // run cannot end without passing it or ending.
    const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    bool begun = false;
    while (!(begun = ReadBlock(fd, kOldTail2) == Block{}) && !fs::exists(done))
      std::this_thread::sleep_for(200us);
    const Block announced = ReadBlock(fd, kOldTail2), slowed = ReadBlock(fd, kOldRoot);
    ASSERT_TRUE(begun) << "the run ended before the format's write of block " << kOldTail2
                       << ", which holds " << describe(kOldTail2, announced) << "\n"
                       << tmux.text();
    ::kill(pid, sig);
    const bool ended = ztest::wait_until([&] { return fs::exists(done); }, kRunLimit);
    const Block root_after = ReadBlock(fd, kOldRoot);
    ::close(fd);
    std::string pane = tmux.text();
    ASSERT_TRUE(ended) << pane;
    EXPECT_NE(pane.find("status " + std::to_string(128 + sig)), std::string::npos) << pane;
    EXPECT_EQ(ztest::read_file(before), ztest::read_file(after))
        << "terminal settings not restored";
    EXPECT_EQ(tmux.pane_format("#{alternate_on}"), "0");
    // The signal came inside the format: the slowed block was not written.
    EXPECT_TRUE(slowed == at(initial, kOldRoot) && root_after == at(initial, kOldRoot))
        << "block " << kOldRoot << " held " << describe(kOldRoot, slowed)
        << " when the signal was sent and " << describe(kOldRoot, root_after) << " after it";
    // The format taken back: every block of the disk as before the run,
    // and the terminal told so once it was given back.
    std::string said = pane;  // the message as one line, whatever the pane wrapped
    std::erase(said, '\n');
    EXPECT_NE(said.find("the format of the partition on cylinders 1 to 5 was stopped"),
              std::string::npos)
        << pane;
    EXPECT_NE(said.find("the partition is as it was before the format"), std::string::npos) << pane;
    for (auto& [lba, b] : Blocks(image, watch))
      if (b != at(initial, lba)) ADD_FAILURE() << "block " << lba << " holds " << describe(lba, b);
    // Nothing is left for the undo to put back, and it changes nothing.
    const ztest::ProcessResult undo = ztest::run_process(
        ZURAR_BINARY, {"--undo", image},
        {.env = {"XDG_STATE_HOME=" + state}, .limit = kRunLimit, .merge_output = true});
    if (undo.status != 0) {
      EXPECT_EQ(undo.status, 1) << undo.out;
      EXPECT_NE(undo.out.find("nothing to undo"), std::string::npos) << undo.out;
    }
    for (auto& [lba, b] : Blocks(image, watch))
      if (b != at(initial, lba)) ADD_FAILURE() << "block " << lba << " changed by the undo";
  }
}

}  // namespace
