// The in-process measurements of bench/run: each figure taken inside one
// process, repeated, so that no process start or exit is part of it.
//
//   zurar_bench_inprocess roundtrip FAMILY COMMANDS BATCHES [--count]
//       block writes through the mailbox, the doorbell and the completion
//       interrupt, each with new data, to blocks 1 to 4096 in turn after one
//       pass over them; per command: "median_ns P p10_ns P p90_ns P"
//   zurar_bench_inprocess pwrite COMMANDS BATCHES
//       the reference: the same writes with pwrite to a file
//   zurar_bench_inprocess scan FAMILY REPS
//       the disk scan of an adapter whose 7 targets are disks
//   zurar_bench_inprocess format SOURCE IMAGE START_CYL END_CYL TYPE REPS [--count]
//       the format of cylinders START to END through the whole program, on a
//       fresh copy of SOURCE each time, undo journal and closing included;
//       one line a repetition with its phases in microseconds
//   zurar_bench_inprocess direct SOURCE IMAGE START_CYL END_CYL TYPE REPS [--saved FILE]
//       the same blocks written with pwrite and one fdatasync (with --saved:
//       their old contents first saved to FILE with one pwrite and one
//       fdatasync), one line a repetition
//
// With --count, the measured part runs once under callgrind's
// instrumentation (valgrind --tool=callgrind --instr-atstart=no): the
// instruction count is callgrind's total.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifdef ZURAR_HAVE_CALLGRIND_H
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/fatlayout.h"
#include "app/screens.h"
#include "cli/command_line.h"
#include "controller/controller.h"
#include "image/undo_journal.h"
#include "machine/builder.h"
#include "machine/machine.h"
#include "platform/interrupts.h"
#include "platform/pic.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr size_t kBlock = 512;
constexpr unsigned long kBlocksCycled = 4096;  // never block 0, which is synced at once

int64_t since(Clock::time_point t0, Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t - t0).count();
}

// ---- the flushes of a run, seen from inside the process -----------------------
// fdatasync and fsync are taken here before libc's, for this program only:
// each is noted with its file and its start and end, which give the phases
// of a format without a hook in the program itself.

struct SyncEvent {
  Clock::time_point start, end;
  std::string file;
};
std::mutex g_sync_m;
std::vector<SyncEvent> g_syncs;

std::string fd_path(int fd) {
  char link[64], path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

int noted_sync(long call, int fd) {
  const std::string file = fd_path(fd);
  const auto t0 = Clock::now();
  const int r = static_cast<int>(::syscall(call, fd));
  const auto t1 = Clock::now();
  std::lock_guard l(g_sync_m);
  g_syncs.push_back({t0, t1, file});
  return r;
}

}  // namespace

extern "C" int fdatasync(int fd) { return noted_sync(SYS_fdatasync, fd); }
extern "C" int fsync(int fd) { return noted_sync(SYS_fsync, fd); }

namespace {

std::vector<SyncEvent> take_syncs() {
  std::lock_guard l(g_sync_m);
  return std::exchange(g_syncs, {});
}

// ---- the machine ----------------------------------------------------------------

class Machine {
 public:
  explicit Machine(const std::vector<std::string>& args) {
    plat::pic_reset();
    plat::reset_vectors();
    controller_reset_state();
    std::memset(Controllers, 0, sizeof Controllers);
    NumberOfControllers = 0;
    machine::BuildOptions build;
    build.undo_folder = image::default_undo_folder();
    std::string error;
    m_ = machine::build_machine(cli::parse_machine_options(args), build, error);
    if (!m_) {
      std::fprintf(stderr, "cannot build the machine: %s\n", error.c_str());
      std::exit(1);
    }
    InitControllers();
    if (NumberOfControllers != 1) std::exit(1);
    SetOS(0);
    opened_ = true;
  }
  ~Machine() { finish(); }
  // The program's end: the adapter given back, the images closed.
  void finish() {
    if (!opened_) return;
    opened_ = false;
    RestoreOS(0);
    for (const std::string& failed : m_->finish()) std::fprintf(stderr, "%s\n", failed.c_str());
    plat::reset_vectors();
    controller_reset_state();
    NumberOfControllers = 0;
    m_.reset();
  }

 private:
  std::unique_ptr<machine::Machine> m_;
  bool opened_ = false;
};

fs::path scratch_folder() {
  char templ[] = "/tmp/zurar-bench-XXXXXX";
  if (!::mkdtemp(templ)) std::exit(1);
  return templ;
}

std::vector<std::string> adapter_args(const char* family, const fs::path& dir, int disks) {
  std::vector<std::string> args{"--adapter", std::string("1:") + family, "--create", "64M"};
  for (int t = 0; t < disks; ++t) {
    const std::string target = std::to_string(t);
    std::string disk = "1:";
    disk += target;
    disk += ':';
    disk += (dir / ("t" + target + ".img")).string();
    args.push_back("--disk");
    args.push_back(disk);
  }
  return args;
}

struct Spread {
  double median, p10, p90;
};

Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) {
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
  };
  return {at(0.5), at(0.1), at(0.9)};
}

void print_spread(const char* what, const Spread& s) {
  std::printf("%s median %.1f p10 %.1f p90 %.1f\n", what, s.median, s.p10, s.p90);
}

// New contents for every write: the command's number in the first bytes.
void stamp(uint8_t* block, uint64_t n) { std::memcpy(block, &n, sizeof n); }

// ---- the round trip ---------------------------------------------------------------

int round_trip(const char* family, int commands, int batches, bool count) {
  const fs::path dir = scratch_folder();
  {
    Machine m(adapter_args(family, dir, 1));
    LocateDisks(0);
    if (Controllers[0].NumberOfDisks != 1) return 1;
    std::memset(xferarea, 0x5A, sizeof xferarea);
    uint64_t n = 0;
    unsigned long lba = 1;
    auto one = [&] {
      stamp(xferarea, ++n);
      if (WriteDisk(0, 0, lba, xferarea, 1) != 0) {
        std::fprintf(stderr, "block write failed\n");
        std::exit(1);
      }
      lba = lba % kBlocksCycled + 1;
    };
    // One pass first: the undo journal's saves of the blocks' old contents
    // are the first writes', not the round trip's.
    for (unsigned long i = 0; i < kBlocksCycled; ++i) one();
    if (count) {
      CALLGRIND_START_INSTRUMENTATION;
      for (int i = 0; i < commands; ++i) one();
      CALLGRIND_STOP_INSTRUMENTATION;
      std::printf("commands %d\n", commands);
    } else {
      std::vector<double> per;
      for (int b = 0; b < batches; ++b) {
        const auto t0 = Clock::now();
        for (int i = 0; i < commands; ++i) one();
        per.push_back(static_cast<double>(since(t0, Clock::now())) / commands);
      }
      print_spread("ns", spread(per));
    }
  }
  fs::remove_all(dir);
  return 0;
}

int pwrite_trip(int commands, int batches) {
  const fs::path dir = scratch_folder();
  const std::string file = (dir / "p.img").string();
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || ::ftruncate(fd, 64 << 20) != 0) return 1;
  uint8_t block[kBlock];
  std::memset(block, 0x5A, sizeof block);
  uint64_t n = 0;
  off_t lba = 1;
  auto one = [&] {
    stamp(block, ++n);
    if (::pwrite(fd, block, sizeof block, lba * static_cast<off_t>(kBlock)) !=
        static_cast<ssize_t>(sizeof block))
      std::exit(1);
    lba = lba % static_cast<off_t>(kBlocksCycled) + 1;
  };
  for (unsigned long i = 0; i < kBlocksCycled; ++i) one();
  std::vector<double> per;
  for (int b = 0; b < batches; ++b) {
    const auto t0 = Clock::now();
    for (int i = 0; i < commands; ++i) one();
    per.push_back(static_cast<double>(since(t0, Clock::now())) / commands);
  }
  ::close(fd);
  fs::remove_all(dir);
  print_spread("ns", spread(per));
  return 0;
}

int disk_scan(const char* family, int reps) {
  const fs::path dir = scratch_folder();
  {
    Machine m(adapter_args(family, dir, 7));
    std::vector<double> per;
    for (int r = 0; r < reps; ++r) {
      const auto t0 = Clock::now();
      LocateDisks(0);
      per.push_back(static_cast<double>(since(t0, Clock::now())));
      if (Controllers[0].NumberOfDisks != 7) return 1;
    }
    print_spread("ns", spread(per));
  }
  fs::remove_all(dir);
  return 0;
}

// ---- images ----------------------------------------------------------------------

// `dst` made a sparse copy of `src`: its size, and its data where src has any.
void fresh_copy(const std::string& src, const std::string& dst) {
  ::unlink(dst.c_str());
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  struct stat st {};
  if (in < 0 || out < 0 || ::fstat(in, &st) != 0 || ::ftruncate(out, st.st_size) != 0) {
    std::perror(dst.c_str());
    std::exit(1);
  }
  std::vector<uint8_t> buf(1 << 20);
  for (off_t at = ::lseek(in, 0, SEEK_DATA); at >= 0 && at < st.st_size;) {
    const off_t hole = ::lseek(in, at, SEEK_HOLE);
    for (off_t p = at; p < hole;) {
      const ssize_t n = ::pread(in, buf.data(), std::min<off_t>(hole - p, buf.size()), p);
      if (n <= 0 || ::pwrite(out, buf.data(), static_cast<size_t>(n), p) != n) std::exit(1);
      p += n;
    }
    at = ::lseek(in, hole, SEEK_DATA);
  }
  ::close(in);
  ::close(out);
}

struct Volume {
  FatLayout layout;
  uint32_t start, end;
  uint8_t type;
};

Volume volume_of(char** argv) {
  Volume v{};
  v.start = static_cast<uint32_t>(std::strtoul(argv[0], nullptr, 10));
  v.end = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
  v.type = static_cast<uint8_t>(std::strtoul(argv[2], nullptr, 16));
  if (ComputeFatLayout(v.start, v.end, v.type, &v.layout) != FAT_LAYOUT_OK) {
    std::fprintf(stderr, "no volume fits cylinders %u to %u\n", v.start, v.end);
    std::exit(1);
  }
  return v;
}

// ---- the format -------------------------------------------------------------------

// One format on a fresh copy: the phases in microseconds. The journal is
// made when its header and its folder are flushed (".new", then the
// folder); the first save ends with the first flush of the journal after
// the format began, or with the folder's when the journal is made there.
struct FormatPhases {
  double journal = 0, first_save = 0, blocks = 0, close = 0, total = 0;
  int syncs = 0;
};

FormatPhases one_format(const std::string& source, const std::string& image, const Volume& v,
                        bool count) {
  fresh_copy(source, image);
  take_syncs();
  const fs::path journal_folder =
      image::image_journal_folder(image::default_undo_folder(), image::image_real_path(image));
  std::string disk = "1:0:";
  disk += image;
  Machine m({"--adapter", "1:480", "--disk", disk});
  LocateDisks(0);
  if (Controllers[0].NumberOfDisks != 1) std::exit(1);
  CurrentController = 0;
  CurrentDisk = 0;
  // Whatever the machine does at its start on threads of its own is over
  // before the format begins.
  std::this_thread::sleep_for(std::chrono::milliseconds(count ? 300 : 20));
  if (count) CALLGRIND_START_INSTRUMENTATION;
  const auto t0 = Clock::now();
  const int done = formatpartition(v.start, v.end, v.type);
  const auto t_blocks = Clock::now();
  m.finish();
  const auto t_end = Clock::now();
  if (count) CALLGRIND_STOP_INSTRUMENTATION;
  if (done != FORMAT_DONE) {
    std::fprintf(stderr, "the format failed (%d)\n", done);
    std::exit(1);
  }
  const std::vector<SyncEvent> syncs = take_syncs();
  FormatPhases p;
  p.syncs = static_cast<int>(syncs.size());
  auto us = [](Clock::time_point a, Clock::time_point b) { return since(a, b) / 1e3; };
  // The journal's making: from its header's flush to its folder's, made
  // either before the format (at the run's start) or inside its first
  // save (at its first write).
  const SyncEvent* header = nullptr;
  const SyncEvent* folder = nullptr;
  const SyncEvent* extent = nullptr;  // the first save, when the journal was made before
  for (const SyncEvent& s : syncs) {
    if (!header && s.file.ends_with(".new")) header = &s;
    if (!folder && s.file == journal_folder.string()) folder = &s;
    if (!extent && s.file.ends_with(image::kUndoJournalSuffix) && s.start >= t0) extent = &s;
  }
  if (header && folder) p.journal = us(header->start, folder->end);
  const bool made_before = header && header->start < t0;
  const Clock::time_point saved = made_before ? (extent ? extent->end : t0)
                                  : folder    ? folder->end
                                              : t0;
  p.first_save = us(t0, saved);
  p.blocks = us(saved, t_blocks);
  p.close = us(t_blocks, t_end);
  p.total = us(t0, t_end) + (made_before ? p.journal : 0);
  return p;
}

int format(char** argv, int reps, bool count) {
  const std::string source = argv[0], image = argv[1];
  const Volume v = volume_of(argv + 2);
  if (count) {
    one_format(source, image, v, true);
    std::printf("blocks %u\n", FatLayoutBlockWrites(&v.layout));
    return 0;
  }
  for (int r = 0; r < reps; ++r) {
    const FormatPhases p = one_format(source, image, v, false);
    std::printf("total %.1f journal %.1f first_save %.1f blocks %.1f close %.1f syncs %d\n",
                p.total, p.journal, p.first_save, p.blocks, p.close, p.syncs);
  }
  std::printf("blocks %u first %u total %u cluster %u\n", FatLayoutBlockWrites(&v.layout),
              v.layout.StartingSector, v.layout.TotalSectors, v.layout.SectorsPerCluster);
  ::unlink(image.c_str());
  return 0;
}

// ---- the direct references ---------------------------------------------------------

struct Block {
  uint32_t lba;
  uint8_t data[kBlock];
};

// The volume's blocks in the formatter's order: boot sector, the tables'
// middle blocks (first then second table), the root directory, the tables'
// heads, the tables' last blocks where their tails are filled.
std::vector<Block> volume_blocks(const FatLayout& l) {
  std::vector<Block> out;
  auto add = [&](uint32_t lba, const uint8_t* data) {
    Block b;
    b.lba = lba;
    std::memcpy(b.data, data, kBlock);
    out.push_back(b);
  };
  uint8_t boot[kBlock] = {0xEB, 0x3C, 0x90};
  boot[510] = 0x55;
  boot[511] = 0xAA;
  add(l.StartingSector, boot);
  uint8_t block[kBlock] = {};
  for (uint32_t j = 1; j < l.SectorsPerFAT; ++j) {
    add(l.FirstFATSector + j, block);
    add(l.SecondFATSector + j, block);
  }
  for (uint32_t i = 0; i < kRootDirSectors; ++i) add(l.RootDirSector + i, block);
  block[0] = 0xF8;
  block[1] = block[2] = 0xFF;
  if (!l.IsFAT12) block[3] = 0xFF;
  add(l.FirstFATSector, block);
  add(l.SecondFATSector, block);
  if (l.SectorsPerFAT != 1) std::memset(block, 0, 4);
  if (l.BadEntriesStart != 0) {
    for (uint32_t k = l.BadEntriesStart; k < kBlock; ++k)
      block[k] = ((k - l.BadEntriesStart) & 1) == 0 ? 0xFF : 0xF7;
    add(l.FirstFATSector + l.SectorsPerFAT - 1, block);
    add(l.SecondFATSector + l.SectorsPerFAT - 1, block);
  }
  return out;
}

// The old contents of the blocks about to be written, saved to `path` in
// one write and made durable.
void save_old_contents(int image, const std::vector<Block>& blocks, const char* path) {
  std::vector<uint8_t> saved(blocks.size() * kBlock);
  for (size_t i = 0; i < blocks.size(); ++i)
    if (::pread(image, saved.data() + i * kBlock, kBlock,
                static_cast<off_t>(blocks[i].lba) * static_cast<off_t>(kBlock)) !=
        static_cast<ssize_t>(kBlock))
      std::exit(1);
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::pwrite(fd, saved.data(), saved.size(), 0) != static_cast<ssize_t>(saved.size()) ||
      ::fdatasync(fd) != 0) {
    std::perror(path);
    std::exit(1);
  }
  ::close(fd);
}

int direct(char** argv, int reps, const char* saved) {
  const std::string source = argv[0], image = argv[1];
  const Volume v = volume_of(argv + 2);
  const std::vector<Block> blocks = volume_blocks(v.layout);
  if (blocks.size() != FatLayoutBlockWrites(&v.layout)) {
    std::fprintf(stderr, "%zu blocks, the formatter writes %u\n", blocks.size(),
                 FatLayoutBlockWrites(&v.layout));
    return 1;
  }
  for (int r = 0; r < reps; ++r) {
    fresh_copy(source, image);
    const int fd = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return 1;
    const auto t0 = Clock::now();
    if (saved) save_old_contents(fd, blocks, saved);
    for (const Block& b : blocks)
      if (::pwrite(fd, b.data, kBlock, static_cast<off_t>(b.lba) * static_cast<off_t>(kBlock)) !=
          static_cast<ssize_t>(kBlock))
        return 1;
    if (::fdatasync(fd) != 0) return 1;
    const auto t1 = Clock::now();
    ::close(fd);
    std::printf("total %.1f\n", since(t0, t1) / 1e3);
  }
  ::unlink(image.c_str());
  return 0;
}

int usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s roundtrip FAMILY COMMANDS BATCHES [--count]\n"
               "       %s pwrite COMMANDS BATCHES\n"
               "       %s scan FAMILY REPS\n"
               "       %s format SOURCE IMAGE START_CYL END_CYL TYPE REPS [--count]\n"
               "       %s direct SOURCE IMAGE START_CYL END_CYL TYPE REPS [--saved FILE]\n",
               self, self, self, self, self);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool count = std::strcmp(argv[argc - 1], "--count") == 0;
  if (mode == "roundtrip" && argc >= 5)
    return round_trip(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), count);
  if (mode == "pwrite" && argc == 4) return pwrite_trip(std::atoi(argv[2]), std::atoi(argv[3]));
  if (mode == "scan" && argc == 4) return disk_scan(argv[2], std::atoi(argv[3]));
  if (mode == "format" && argc >= 8) return format(argv + 2, std::atoi(argv[7]), count);
  if (mode == "direct" && (argc == 8 || (argc == 10 && std::strcmp(argv[8], "--saved") == 0)))
    return direct(argv + 2, std::atoi(argv[7]), argc == 10 ? argv[9] : nullptr);
  return usage(argv[0]);
}
