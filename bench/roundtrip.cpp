// The adapter command round trip in process: one block write through the
// mailbox, the doorbell, the firmware thread, the completion interrupt and
// the program's completion wait; and the disk scan of an adapter whose
// seven targets are all disks (TEST UNIT READY, INQUIRY and READ CAPACITY
// each); beside them a plain pwrite of one block. Sparse images in a
// temporary folder, removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/screens.h"
#include "cli/command_line.h"
#include "controller/controller.h"
#include "machine/builder.h"
#include "machine/machine.h"
#include "platform/interrupts.h"
#include "platform/pic.h"

namespace {

namespace fs = std::filesystem;

// A machine with one adapter of the given family in slot 1 and disks on the
// given targets; the adapter found and opened as the disk selection does.
class OpenAdapter {
 public:
  OpenAdapter(const char* family, int disks) {
    char templ[] = "/tmp/zurar-bench-XXXXXX";
    if (!::mkdtemp(templ)) std::abort();
    dir_ = templ;
    std::vector<std::string> args{"--adapter", std::string("1:") + family, "--create", "64M"};
    for (int t = 0; t < disks; ++t) {
      args.push_back("--disk");
      const std::string target = std::to_string(t);
      std::string disk = "1:";
      disk += target;
      disk += ':';
      disk += (dir_ / ("t" + target + ".img")).string();
      args.push_back(disk);
    }
    plat::pic_reset();
    plat::reset_vectors();
    controller_reset_state();
    std::memset(Controllers, 0, sizeof Controllers);
    NumberOfControllers = 0;
    std::string error;
    machine_ = machine::build_machine(cli::parse_machine_options(args), error);
    if (!machine_) {
      std::fprintf(stderr, "cannot build the machine: %s\n", error.c_str());
      std::abort();
    }
    InitControllers();
    if (NumberOfControllers != 1) std::abort();
    SetOS(0);
  }
  ~OpenAdapter() {
    RestoreOS(0);
    plat::reset_vectors();
    controller_reset_state();
    NumberOfControllers = 0;
    machine_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

 private:
  fs::path dir_;
  std::unique_ptr<machine::Machine> machine_;
};

const char* family_of(const benchmark::State& state) {
  return state.range(0) == 480 ? "480" : "350";
}

void BM_BlockWrite(benchmark::State& state) {
  OpenAdapter open(family_of(state), 1);
  LocateDisks(0);
  if (Controllers[0].NumberOfDisks != 1) std::abort();
  std::memset(xferarea, 0x5A, sizeof xferarea);
  unsigned long lba = 1;
  for (auto _ : state) {
    if (WriteDisk(0, 0, lba, xferarea, 1) != 0) {
      state.SkipWithError("block write failed");
      break;
    }
    lba = lba % 4096 + 1;  // never block 0, which is synced at once
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BlockWrite)->Arg(480)->Arg(350)->UseRealTime();

void BM_DiskScan7(benchmark::State& state) {
  OpenAdapter open(family_of(state), 7);
  for (auto _ : state) {
    LocateDisks(0);
    if (Controllers[0].NumberOfDisks != 7) {
      state.SkipWithError("the scan missed disks");
      break;
    }
  }
}
BENCHMARK(BM_DiskScan7)->Arg(480)->Arg(350)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The reference: the same block written straight to an image file.
void BM_Pwrite(benchmark::State& state) {
  char templ[] = "/tmp/zurar-bench-XXXXXX";
  const int fd = ::mkstemp(templ);
  if (fd < 0 || ::ftruncate(fd, 64 << 20) != 0) std::abort();
  uint8_t block[512];
  std::memset(block, 0x5A, sizeof block);
  off_t lba = 1;
  for (auto _ : state) {
    if (::pwrite(fd, block, sizeof block, lba * 512) != static_cast<ssize_t>(sizeof block))
      std::abort();
    lba = lba % 4096 + 1;
  }
  ::close(fd);
  ::unlink(templ);
}
BENCHMARK(BM_Pwrite)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
