// Power cuts, worked out from what the program really asked of the file
// system. One run (create a partition, leave the list so that block 0 is
// written, format the new partition, leave) is traced with strace: every
// pwrite64 with its bytes and every fdatasync, as the kernel saw them. A
// power cut keeps every write made before the last fdatasync it follows,
// and of the writes after that any subset, in any order. For cuts after
// every write of the run, with bounded samples of those subsets, each state
// the disk could be left in is built and checked:
//   - block 0 is the old table or the new one, and the entries the run did
//     not create are in it byte for byte;
//   - every other block holds its contents from before the run or one the
//     run wrote to it (nothing torn, nothing from elsewhere);
//   - nothing of the format is on the disk while block 0 is the old table;
//   - once the format's last write is followed by a sync, fsck.fat finds
//     the volume clean.
// Every stage (before the table, the table alone, inside the format, the
// format done) must be among the states checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/partition_table.h"
#include "support/block0.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/run_process.h"

namespace {

using namespace std::chrono_literals;
using ztest::Block;

constexpr uint64_t kBlocks = 945 * 400;
constexpr uint64_t kVolumeFirst = 10 * 945,
                   kVolumeEnd = 400 * 945;  // the partition made: cylinders 10 to 399

// Old entries, byte for byte as a table written elsewhere might hold them:
// type 0xFE on cylinders 1 to 5 (blocks 945, 4725 long) in slot 0 and a
// foreign 0x83 on cylinders 6 to 9 (blocks 5670, 3780 long) in slot 3.
constexpr uint8_t kOldEntry0[16] = {0x00, 0x00, 0x01, 0x01, 0xFE, 0x0E, 0x3F, 0x05,
                                    0xB1, 0x03, 0x00, 0x00, 0x75, 0x12, 0x00, 0x00};
constexpr uint8_t kOldEntry3[16] = {0x00, 0x00, 0x01, 0x06, 0x83, 0x0E, 0x3F, 0x09,
                                    0x26, 0x16, 0x00, 0x00, 0xC4, 0x0E, 0x00, 0x00};

Block OldBlock0() {
  Block b = ztest::loader_block();
  std::memcpy(b.data() + 446, kOldEntry0, 16);
  std::memcpy(b.data() + 446 + 48, kOldEntry3, 16);
  return b;
}

// Blocks that hold data before the run besides block 0: the start of the
// new partition (past its system area) and of the foreign one.
std::map<uint64_t, Block> OldData() {
  std::map<uint64_t, Block> m;
  m[0] = OldBlock0();
  m[5670].fill(0x5A);
  m[5671].fill(0xA5);
  for (uint64_t lba = kVolumeFirst; lba < kVolumeFirst + 600; ++lba)
    for (size_t i = 0; i < 512; ++i) m[lba][i] = static_cast<uint8_t>((lba * 7 + i) | 1);
  return m;
}

struct Op {
  bool sync = false;
  uint64_t lba = 0;
  Block data{};
};

int Hex(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// The pwrite64 and fdatasync calls of an strace log (-f -xx -s 512), in
// order, the calls that failed left out. A call split by another thread's
// call ("<unfinished ...>", "<... resumed>") is joined first.
std::vector<Op> ParseTrace(const std::string& path, std::string& problem) {
  std::ifstream in(path);
  std::map<std::string, std::string> pending;
  std::vector<Op> ops;
  for (std::string line; std::getline(in, line);) {
    const std::string pid = line.substr(0, line.find(' '));
    if (const size_t u = line.find(" <unfinished ...>"); u != std::string::npos) {
      pending[pid] = line.substr(0, u);
      continue;
    }
    if (const size_t r = line.find(" resumed>"); r != std::string::npos) {
      line = pending[pid] + line.substr(r + 9);
      pending.erase(pid);
    }
    // strace pads short calls before " = result".
    const size_t eq = line.rfind(" = ");
    if (eq == std::string::npos) continue;
    const long result = std::strtol(line.c_str() + eq + 3, nullptr, 10);
    if (line.find("fdatasync(") != std::string::npos) {
      if (result == 0) ops.push_back({true, 0, {}});
      continue;
    }
    const size_t call = line.find("pwrite64(");
    if (call == std::string::npos) continue;
    const size_t q = line.find('"', call);
    const size_t end = line.find('"', q + 1);
    Op op;
    size_t n = 0;
    for (size_t i = q + 1; i + 3 < end && n < 512; i += 4)
      op.data[n++] = static_cast<uint8_t>(Hex(line[i + 2]) << 4 | Hex(line[i + 3]));
    unsigned long long count = 0, offset = 0;
    if (std::sscanf(line.c_str() + end + 1, ", %llu, %llu)", &count, &offset) != 2 ||
        count != 512 || n != 512 || offset % 512 != 0) {
      problem += "unexpected write: " + line.substr(0, 120) + "\n";
      continue;
    }
    if (result != 512) continue;
    op.lba = offset / 512;
    ops.push_back(op);
  }
  return ops;
}

enum Stage { kBeforeTable, kTableOnly, kMidFormat, kFormatted, kStages };
const char* const kStageNames[] = {"before the table", "the table alone", "inside the format",
                                   "the format done"};

class PowerCut : public ::testing::Test {
 protected:
  void SetUp() override {
    image = (dir.path() / "disk.img").string();
    const std::string keys = (dir.path() / "keys").string();
    // A dialog field cleared and typed.
    auto field = [](uint64_t v) {
      std::string k;
      for (int i = 0; i < 11; ++i) k += "Del ";
      return k + "\"" + std::to_string(v) + "\" Enter ";
    };
    std::ofstream(keys) << "Enter Enter Ins \"s\" " + field(10) + field(399) +
                               "Enter Esc Enter Down Enter \"y\" Esc Esc Esc Esc \"y\"";
    old = OldData();
    int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kBlocks * 512)), 0);
    for (auto& [lba, b] : old)
      ASSERT_EQ(::pwrite(fd, b.data(), 512, static_cast<off_t>(lba * 512)), 512);
    ::close(fd);

    const std::string log = (dir.path() / "trace").string();
    // Only the image's own calls (-P): the undo journal's writes and syncs
    // go to other files and make nothing of the image durable.
    const std::string traced = std::filesystem::canonical(image).string();
    auto run = ztest::run_process(
        "strace",
        {"-f", "-qq", "-e", "trace=pwrite64,fdatasync", "-e", "signal=none", "-P", traced, "-s",
         "512", "-xx", "-o", log, ZURAR_BINARY, "--keys", keys, image},
        {.limit = 120s, .merge_output = true});
    ASSERT_EQ(run.status, 2) << "the run did not end at the REBOOT notice: " << run.error
                             << run.out;
    std::string problem;
    ops = ParseTrace(log, problem);
    ASSERT_EQ(problem, "");
    ASSERT_FALSE(ops.empty());
  }

  Block Old(uint64_t lba) const {
    auto it = old.find(lba);
    return it == old.end() ? Block{} : it->second;
  }

  ztest::TempDir dir;
  std::string image;
  std::map<uint64_t, Block> old;
  std::vector<Op> ops;
};

TEST_F(PowerCut, EveryStateACutCanLeaveKeepsTheDiskSound) {
  // What the finished run wrote: the new block 0 (written once), and every
  // value each block took.
  std::vector<Block> block0_writes;
  std::map<uint64_t, std::set<Block>> written;
  std::map<uint64_t, Block> last;
  size_t writes = 0;
  for (size_t i = 0; i < ops.size(); ++i) {
    if (ops[i].sync) continue;
    ++writes;
    written[ops[i].lba].insert(ops[i].data);
    last[ops[i].lba] = ops[i].data;
    if (ops[i].lba == 0) {
      block0_writes.push_back(ops[i].data);
      // Block 0 is made durable before anything else is written.
      ASSERT_TRUE(i + 1 < ops.size() && ops[i + 1].sync)
          << "no fdatasync right after the block 0 write";
    }
  }
  ASSERT_EQ(block0_writes.size(), 1u);
  const Block old0 = OldBlock0(), new0 = block0_writes[0];
  ASSERT_NE(new0, old0);
  ASSERT_EQ(std::memcmp(new0.data() + 446, kOldEntry0, 16), 0) << "the old entry in slot 0 changed";
  ASSERT_EQ(std::memcmp(new0.data() + 446 + 48, kOldEntry3, 16), 0) << "the foreign entry changed";
  ASSERT_TRUE(ops.back().sync) << "the last writes were never made durable";
  // The format's blocks and their final contents.
  std::map<uint64_t, Block> format;
  for (auto& [lba, b] : last) {
    if (lba == 0) continue;
    ASSERT_TRUE(lba >= kVolumeFirst && lba < kVolumeEnd)
        << "block " << lba << " written outside the new partition";
    format[lba] = b;
  }
  // The volume of 390 x 945 = 368550 blocks has 8 blocks a cluster: 46068
  // clusters, FATs of (2 x 46068 + 511) / 512 = 180 blocks; its boot
  // sector, both FATs and the root directory are 1 + 360 + 32 = 393 blocks.
  ASSERT_EQ(format.size(), 393u);
  size_t last_format_write = 0;
  for (size_t i = 0; i < ops.size(); ++i)
    if (!ops[i].sync && ops[i].lba != 0) last_format_write = i;

  std::mt19937 rng(7);
  int seen[kStages] = {};
  size_t states = 0, fsck_runs = 0;
  // A cut after ops[0 .. cut): durable up to the last sync before it, and a
  // sample of the writes since.
  for (size_t cut = 0; cut <= ops.size(); ++cut) {
    size_t synced = 0;
    for (size_t i = 0; i < cut; ++i)
      if (ops[i].sync) synced = i + 1;
    std::vector<size_t> loose;
    for (size_t i = synced; i < cut; ++i)
      if (!ops[i].sync) loose.push_back(i);
    for (int sample = 0; sample < 3; ++sample) {
      std::map<uint64_t, Block> state;
      for (size_t i = 0; i < synced; ++i)
        if (!ops[i].sync) state[ops[i].lba] = ops[i].data;
      // None of the loose writes, all of them, or a random subset in a random order.
      std::vector<size_t> kept;
      if (sample == 1) kept = loose;
      if (sample == 2) {
        for (size_t i : loose)
          if (rng() & 1) kept.push_back(i);
        std::shuffle(kept.begin(), kept.end(), rng);
      }
      for (size_t i : kept) state[ops[i].lba] = ops[i].data;
      ++states;
      const std::string when = "cut after " + std::to_string(cut) + " of " +
                               std::to_string(ops.size()) + " calls, sample " +
                               std::to_string(sample);

      const Block b0 = state.count(0) ? state[0] : old0;
      ASSERT_TRUE(b0 == old0 || b0 == new0) << when << ": block 0 is neither table";
      size_t formatted = 0, changed = 0;
      for (auto& [lba, b] : state) {
        if (lba == 0 || b == Old(lba)) continue;
        ++changed;
        ASSERT_TRUE(written[lba].count(b))
            << when << ": block " << lba << " holds what nobody wrote there";
        formatted += b == format[lba];
      }
      Stage stage = b0 == old0                                                   ? kBeforeTable
                    : changed == 0                                               ? kTableOnly
                    : (formatted == format.size() || synced > last_format_write) ? kFormatted
                                                                                 : kMidFormat;
      if (b0 == old0) {
        ASSERT_EQ(changed, 0u) << when << ": format blocks on the disk before the table";
      }
      ++seen[stage];
      // Once the format's last write has been synced, the volume is whole.
      if (synced > last_format_write && sample == 0) {
        const std::string vol = (dir.path() / "vol.img").string();
        int fd = ::open(vol.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>((kVolumeEnd - kVolumeFirst) * 512)), 0);
        std::map<uint64_t, Block> whole = old;
        for (auto& [lba, b] : state) whole[lba] = b;
        for (auto& [lba, b] : whole) {
          if (lba < kVolumeFirst || lba >= kVolumeEnd) continue;
          ASSERT_EQ(::pwrite(fd, b.data(), 512, static_cast<off_t>((lba - kVolumeFirst) * 512)),
                    512);
        }
        ::close(fd);
        auto fsck =
            ztest::run_process("fsck.fat", {"-n", vol}, {.limit = 60s, .merge_output = true});
        EXPECT_EQ(fsck.status, 0) << when << "\n" << fsck.out;
        ++fsck_runs;
      }
    }
  }
  std::printf("%zu calls (%zu writes), %zu states checked, fsck.fat on %zu; stages:", ops.size(),
              writes, states, fsck_runs);
  for (int s = 0; s < kStages; ++s)
    std::printf(" %s %d%s", kStageNames[s], seen[s], s + 1 < kStages ? "," : "\n");
  for (int s = 0; s < kStages; ++s) EXPECT_GT(seen[s], 0) << "no state " << kStageNames[s];
  EXPECT_GT(fsck_runs, 0u);
}

}  // namespace
