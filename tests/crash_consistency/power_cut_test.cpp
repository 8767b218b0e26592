// Power cuts, worked out from what the program really asked of the file
// system. One run (create a partition, leave the list so that block 0 is
// written, format the new partition, leave) is traced with strace: every
// pwrite64 with its bytes and every fdatasync, as the kernel saw them. A
// power cut keeps every write made before the last fdatasync it follows,
// and of the writes after that any subset, in any order. For cuts after
// every write of the run, with bounded samples of those subsets, each state
// the disk could be left in is built and checked. First, the trace must
// hold every write (replayed over the old contents it gives the image the
// run left), block 0 is written once, made durable at once, and keeps the
// entries the run did not create byte for byte. Then, in every state:
//   - nothing of the format is on the disk while block 0 is the old table;
//   - once the format's last write is followed by a sync, fsck.fat finds
//     the volume clean.
// Every stage (before the table, the table alone, inside the format, the
// format done) must be among the states checked.
//
// The undo journal's file is traced with the image's: its records
// (pwrite64), its flushes and the moment it takes its name. The slots a run
// notes before each write go through a memory map, which no trace shows:
// they are worked out from the image's writes by the journal's documented
// layout, and the model is checked against the journal the run left. For
// every cut, the journal the cut leaves (what its last flush made durable,
// and of the rest none, all or some) beside the image the cut leaves must
// let `--undo` (`--force` unless the run's end record is in it) give the
// image back byte for byte as it was before the run.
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

// One traced call on the image or the journal.
enum class Kind { kImageWrite, kImageSync, kJournalWrite, kJournalSync, kJournalNamed };
struct Call {
  Kind kind = Kind::kImageWrite;
  uint64_t offset = 0;           // of a write, in bytes
  std::vector<uint8_t> bytes{};  // what a write wrote
};

int Hex(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// Text as strace -xx writes it (every byte as \\xNN), as it stands.
std::string Unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out += static_cast<char>(Hex(text[i + 2]) << 4 | Hex(text[i + 3]));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The calls of an strace log (-f -y -xx, strings unabridged) on `image` and
// on files in `journals`, in order, the calls that failed left out. A call
// split by another thread's call ("<unfinished ...>", "<... resumed>") is
// joined first.
std::vector<Call> ParseTrace(const std::string& path, const std::string& image,
                             const std::string& journals, std::string& problem) {
  std::ifstream in(path);
  std::map<std::string, std::string> pending;
  std::vector<Call> calls;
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
    if (line.find("rename") != std::string::npos) {
      if (result == 0 && Unescaped(line.substr(0, eq)).find(journals) != std::string::npos)
        calls.push_back({.kind = Kind::kJournalNamed});
      continue;
    }
    // The file of the call's descriptor, as -y shows it: "5</tmp/x/disk.img>".
    const size_t open = line.find('<'), close = line.find('>', open);
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string file = Unescaped(line.substr(open + 1, close - open - 1));
    const bool on_image = file == image;
    if (!on_image && file.rfind(journals, 0) != 0) continue;
    if (line.find("fdatasync(") != std::string::npos) {
      if (result == 0) calls.push_back({.kind = on_image ? Kind::kImageSync : Kind::kJournalSync});
      continue;
    }
    const size_t call = line.find("pwrite64(");
    if (call == std::string::npos) continue;
    const size_t q = line.find('"', close);
    const size_t end = line.find('"', q + 1);
    Call c{.kind = on_image ? Kind::kImageWrite : Kind::kJournalWrite};
    for (size_t i = q + 1; i + 3 < end; i += 4)
      c.bytes.push_back(static_cast<uint8_t>(Hex(line[i + 2]) << 4 | Hex(line[i + 3])));
    unsigned long long count = 0, offset = 0;
    if (std::sscanf(line.c_str() + end + 1, ", %llu, %llu)", &count, &offset) != 2 ||
        count != c.bytes.size() || (on_image && (count != 512 || offset % 512 != 0))) {
      problem += "unexpected write: " + line.substr(0, 120) + "\n";
      continue;
    }
    if (result != static_cast<long>(count)) continue;
    c.offset = offset;
    calls.push_back(std::move(c));
  }
  return calls;
}

// The image's calls alone.
std::vector<Op> ImageOps(const std::vector<Call>& calls) {
  std::vector<Op> ops;
  for (const Call& c : calls) {
    if (c.kind == Kind::kImageSync) ops.push_back({true, 0, {}});
    if (c.kind != Kind::kImageWrite) continue;
    Op op;
    op.lba = c.offset / 512;
    std::memcpy(op.data.data(), c.bytes.data(), 512);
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
    std::filesystem::create_directories(state);
    // Every call on any file: those on the image and on the journals'
    // folder are kept (-y names each descriptor's file).
    auto run = ztest::run_process(
        "strace",
        {"-f", "-qq", "-y", "-e", "trace=pwrite64,fdatasync,rename,renameat,renameat2", "-e",
         "signal=none", "-s", "16777216", "-xx", "-o", log, ZURAR_BINARY, "--keys", keys, image},
        {.env = {"XDG_STATE_HOME=" + state}, .limit = 120s, .merge_output = true});
    ASSERT_EQ(run.status, 2) << "the run did not end at the REBOOT notice: " << run.error
                             << run.out;
    std::string problem;
    calls = ParseTrace(log, std::filesystem::canonical(image).string(),
                       std::filesystem::canonical(state).string() + "/", problem);
    ASSERT_EQ(problem, "");
    ops = ImageOps(calls);
    ASSERT_FALSE(ops.empty());
  }

  Block Old(uint64_t lba) const {
    auto it = old.find(lba);
    return it == old.end() ? Block{} : it->second;
  }

  ztest::TempDir dir;
  std::string image, state = dir.file("state");
  std::map<uint64_t, Block> old;
  std::vector<Call> calls;  // on the image and the journal
  std::vector<Op> ops;      // on the image alone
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
  // The trace holds every write: the old contents with the traced writes
  // over them are the image the run left, and no other block holds data.
  {
    const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const off_t end = ::lseek(fd, 0, SEEK_END);
    for (off_t at = 0; at < end;) {
      const off_t data = ::lseek(fd, at, SEEK_DATA);
      if (data < 0) break;
      off_t hole = ::lseek(fd, data, SEEK_HOLE);
      if (hole < 0) hole = end;
      for (uint64_t lba = static_cast<uint64_t>(data) / 512;
           lba * 512 < static_cast<uint64_t>(hole); ++lba) {
        Block now{};
        ASSERT_EQ(::pread(fd, now.data(), 512, static_cast<off_t>(lba * 512)), 512);
        const Block replayed = last.count(lba) ? last[lba] : Old(lba);
        ASSERT_TRUE(now == replayed) << "block " << lba << " holds what no traced write put there";
      }
      at = hole;
    }
    ::close(fd);
  }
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

      // Block 0 and every other block hold contents from before the run or
      // written by it, whole, as the states are made of whole traced writes:
      // what is checked is how far the run got and in which order.
      const Block b0 = state.count(0) ? state[0] : old0;
      size_t formatted = 0, changed = 0;
      for (auto& [lba, b] : state) {
        if (lba == 0 || b == Old(lba)) continue;
        ++changed;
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

// ---- the undo journal --------------------------------------------------------

// CRC-32 (IEEE, reflected), as the journal's slots hold it.
uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
         uint32_t{b[at + 3]} << 24;
}

// A store into the journal's memory map: the slot word a write noted for
// its block before it reached the image. `after` is the call it follows:
// it is durable once a journal flush comes after that call.
struct SlotStore {
  size_t after;
  uint64_t offset;  // in the journal file
  uint64_t word;
};

// The slot stores of a run, from its image writes: a block's slot is 16
// bytes at 16 x (block - first) in the slot pages after its extent's first
// page; its n-th write notes CRC | n << 32 | 0xA5 << 56 over the older of
// the two words (the first word for odd n). The first write into a block
// not yet saved is noted in the extent record itself.
std::vector<SlotStore> SlotStores(const std::vector<Call>& calls, std::string& problem) {
  struct Extent {
    uint64_t offset, first, count;
  };
  std::vector<Extent> extents;
  std::map<uint64_t, uint32_t> writes;  // per block
  std::vector<SlotStore> stores;
  for (size_t i = 0; i < calls.size(); ++i) {
    const Call& c = calls[i];
    if (c.kind == Kind::kJournalWrite && c.bytes.size() >= 16 &&
        std::memcmp(c.bytes.data(), "ZUEX", 4) == 0) {
      extents.push_back({c.offset, Get32(c.bytes, 4),
                         uint64_t{Get32(c.bytes, 8)} | uint64_t{Get32(c.bytes, 12)} << 32});
      std::swap(extents.back().first, extents.back().count);
    }
    if (c.kind != Kind::kImageWrite) continue;
    const uint64_t lba = c.offset / 512;
    const uint32_t n = ++writes[lba];
    const Extent* e = nullptr;
    for (const Extent& x : extents)
      if (lba >= x.first && lba < x.first + x.count) e = &x;
    if (!e) {
      problem += "block " + std::to_string(lba) + " written before any extent held it\n";
      continue;
    }
    const uint64_t word = Crc32(c.bytes.data(), 512) | uint64_t{n} << 32 | uint64_t{0xA5} << 56;
    const uint64_t at = e->offset + 4096 + 16 * (lba - e->first) + (n % 2 == 1 ? 0 : 8);
    stores.push_back({i == 0 ? 0 : i - 1, at, word});
  }
  return stores;
}

// Writes `bytes` at `offset` into `file`, growing it as needed.
void Put(std::vector<uint8_t>& file, uint64_t offset, const uint8_t* bytes, size_t n) {
  if (file.size() < offset + n) file.resize(offset + n);
  std::memcpy(file.data() + offset, bytes, n);
}

TEST_F(PowerCut, EveryStateACutCanLeaveIsUndoneByteForByte) {
  // The journal the run made, and the folder it lies in.
  std::string journal;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(state))
    if (entry.path().extension() == ".journal") journal = entry.path().string();
  ASSERT_NE(journal, "") << "the run left no journal";
  const std::string folder = std::filesystem::path(journal).parent_path().string();
  std::string problem;
  const std::vector<SlotStore> stores = SlotStores(calls, problem);
  ASSERT_EQ(problem, "");
  size_t journal_writes = 0, end_record = calls.size();
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].kind != Kind::kJournalWrite) continue;
    ++journal_writes;
    if (std::memcmp(calls[i].bytes.data(), "ZUEN", 4) == 0) end_record = i;
  }
  ASSERT_LT(end_record, calls.size()) << "the run wrote no end record";
  ASSERT_FALSE(stores.empty());

  // Every block either image holds data in.
  std::set<uint64_t> blocks;
  for (const auto& [lba, b] : old) blocks.insert(lba);
  for (const Op& op : ops)
    if (!op.sync) blocks.insert(op.lba);

  // The journal a cut after calls[0 .. cut) leaves: everything before the
  // journal's last flush, and of the rest none (sample 0), all (1) or a
  // random part (2); likewise for the image's writes and its flushes.
  std::mt19937 rng(11);
  auto kept = [&](size_t at, size_t synced, int sample) {
    return at < synced || sample == 1 || (sample == 2 && (rng() & 1));
  };
  // The model, checked first: after the whole run it is the journal the
  // run left, byte for byte.
  auto journal_after = [&](size_t cut, int sample, bool& named, bool& ended, bool& saved) {
    size_t synced = 0;
    for (size_t i = 0; i < cut; ++i)
      if (calls[i].kind == Kind::kJournalSync) synced = i + 1;
    std::vector<uint8_t> file;
    named = ended = saved = false;
    for (size_t i = 0; i < cut; ++i) {
      const Call& c = calls[i];
      if (c.kind == Kind::kJournalNamed) named = true;
      if (c.kind != Kind::kJournalWrite || !kept(i, synced, sample)) continue;
      Put(file, c.offset, c.bytes.data(), c.bytes.size());
      ended = ended || i == end_record;
      saved = saved || std::memcmp(c.bytes.data(), "ZUEX", 4) == 0;
    }
    for (const SlotStore& st : stores) {
      // A store is made after the call it follows; a record's flush that
      // comes between makes it durable.
      if (st.after + 1 >= cut || !kept(st.after + 1, synced, sample)) continue;
      if (file.size() >= st.offset + 8)
        Put(file, st.offset, reinterpret_cast<const uint8_t*>(&st.word), 8);
    }
    return file;
  };
  {
    bool named, ended, saved;
    const std::vector<uint8_t> model = journal_after(calls.size(), 0, named, ended, saved);
    const std::string left = ztest::read_file(journal);
    ASSERT_TRUE(named && ended && saved);
    ASSERT_EQ(model.size(), left.size());
    for (size_t i = 0; i < model.size(); ++i)
      ASSERT_EQ(model[i], static_cast<uint8_t>(left[i])) << "the model differs at byte " << i;
  }

  const int fd = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  size_t undone = 0, nothing = 0, forced = 0;
  for (size_t cut = 0; cut <= calls.size(); ++cut) {
    const int sample = static_cast<int>(cut % 3);
    const std::string when = "cut after " + std::to_string(cut) + " of " +
                             std::to_string(calls.size()) + " calls, sample " +
                             std::to_string(sample);
    // The image.
    size_t synced = 0;
    for (size_t i = 0; i < cut; ++i)
      if (calls[i].kind == Kind::kImageSync) synced = i + 1;
    std::map<uint64_t, Block> now = old;
    bool changed = false;
    for (size_t i = 0; i < cut; ++i) {
      const Call& c = calls[i];
      if (c.kind != Kind::kImageWrite || !kept(i, synced, sample)) continue;
      std::memcpy(now[c.offset / 512].data(), c.bytes.data(), 512);
    }
    for (uint64_t lba : blocks) {
      const Block b = now.count(lba) ? now[lba] : Block{};
      changed = changed || b != Old(lba);
      ASSERT_EQ(::pwrite(fd, b.data(), 512, static_cast<off_t>(lba * 512)), 512);
    }
    // The journal, alone in its folder (".new" until it took its name).
    bool named, ended, saved;
    const std::vector<uint8_t> file = journal_after(cut, sample, named, ended, saved);
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      std::filesystem::remove(entry.path());
    if (!file.empty())
      std::ofstream(named ? journal : journal + ".new", std::ios::binary)
          .write(reinterpret_cast<const char*>(file.data()),
                 static_cast<std::streamsize>(file.size()));

    // Where only what was flushed survived (sample 0), every block the
    // image holds durably has its contents noted in the journal's durable
    // slots, since the journal is flushed before the image: the undo needs
    // no --force, whether the run ended or not.
    std::vector<std::string> args{"--undo", image};
    if (!ended && sample != 0) args.push_back("--force");
    ztest::ProcessResult u =
        ztest::run_process(ZURAR_BINARY, args, {.env = {"XDG_STATE_HOME=" + state}});
    if (named && saved) {
      ASSERT_EQ(u.status, 0) << when << "\n" << u.out << u.err;
      ++undone;
      forced += !ended && sample != 0;
    } else {
      // No journal with a saved block: nothing of the image changed either.
      ASSERT_FALSE(changed) << when << ": the image changed before its journal saved anything";
      ASSERT_EQ(u.status, 1) << when << "\n" << u.out << u.err;
      ASSERT_NE(u.err.find("nothing to undo"), std::string::npos) << when << "\n" << u.err;
      ++nothing;
    }
    for (uint64_t lba : blocks) {
      Block b{};
      ASSERT_EQ(::pread(fd, b.data(), 512, static_cast<off_t>(lba * 512)), 512);
      ASSERT_TRUE(b == Old(lba)) << when << ": block " << lba << " differs from before the run\n"
                                 << u.out;
    }
  }
  ::close(fd);
  std::printf(
      "%zu calls (%zu on the journal, %zu slot stores): %zu states undone (%zu with "
      "--force), %zu with nothing to undo\n",
      calls.size(), journal_writes, stores.size(), undone, forced, nothing);
  EXPECT_GT(forced, 0u);
  EXPECT_GT(undone, forced);
  EXPECT_GT(nothing, 0u);
}

}  // namespace
