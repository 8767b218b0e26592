// Runs in which a write fails end with the status of a failed write and
// say, once the screen is gone, which image and why. A run whose undo
// journal cannot be written has the change refused on the screen as a
// failed write, names the journal and the system's reason, and leaves the
// image as it was; a disk error at a block is said as such.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/run_process.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uint64_t kBlocks = 945 * 60;

const char kCreate[] = "Enter Enter Ins \"S\" Enter Enter Enter Esc Esc Esc Esc \"y\"";
// The deletion's table write fails: its message takes one key more.
const char kDelete[] = "Enter Enter Del Enter Esc Screen Esc Esc Esc Esc \"y\"";

// A tmpfs of 64 KiB at `path`, filled to the last byte; unmounted when done.
class FullFileSystem {
 public:
  explicit FullFileSystem(const std::string& path) : path_(path) {
    fs::create_directories(path);
    if (::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
      why_ = std::strerror(errno);
      return;
    }
    mounted_ = true;
    fs::create_directories(path + "/zurar/undo");
    std::ofstream fill(path + "/filler", std::ios::binary);
    const std::string page(4096, 'x');
    for (int i = 0; i < 64 && fill.write(page.data(), page.size()); ++i) fill.flush();
  }
  ~FullFileSystem() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  FullFileSystem(const FullFileSystem&) = delete;
  FullFileSystem& operator=(const FullFileSystem&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string why_;
};

struct FailureCase {
  const char* name;
  bool full_file_system;  // else a file size limit of 16 KiB: the journal's header, no more
  const char* reason;     // the system's words for it
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class JournalFailure : public ::testing::TestWithParam<FailureCase> {
 protected:
  ztest::ProcessResult Zurar(const std::string& state, const std::vector<std::string>& pre,
                             const std::string& keys) {
    std::vector<std::string> args = pre;
    args.insert(args.end(), {ZURAR_BINARY, "--keys", dir.write("keys", keys), "--screen",
                             dir.file("screen"), image});
    const std::string program = args.front();
    args.erase(args.begin());
    return ztest::run_process(program, args, {.env = {"XDG_STATE_HOME=" + state}, .limit = 60s});
  }

  ztest::TempDir dir;
  std::string image = dir.file("disk.img");
};

TEST_P(JournalFailure, IsSaidOnStandardErrorWithItsStatus) {
  const FailureCase& c = GetParam();
  ztest::make_image(image, kBlocks * 512);
  ASSERT_EQ(Zurar(dir.file("ok-state"), {}, kCreate).status, plat::kStatusReboot);
  const std::string before = ztest::read_file(image);

  const std::string state = dir.file("state");
  std::vector<std::string> pre;
  std::optional<FullFileSystem> full;
  if (c.full_file_system) {
    full.emplace(state);
    if (!full->mounted()) GTEST_SKIP() << "no tmpfs to be mounted here: " << full->why();
  } else {
    // The program ignores SIGXFSZ itself: a write past the limit fails
    // with EFBIG rather than ending the process.
    pre = {"bash", "-c", "ulimit -f 16; exec \"$@\"", "limit"};
  }
  ztest::ProcessResult r = Zurar(state, pre, kDelete);

  EXPECT_EQ(r.status, plat::kStatusWriteFailed) << r.error << r.err;
  EXPECT_NE(r.err.find(image + ": the undo journal could not be written"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(state + "/zurar/undo/"), std::string::npos) << "the journal is not named\n"
                                                                   << r.err;
  EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  const std::string screen = ztest::read_file(dir.file("screen"));
  EXPECT_NE(screen.find("Partition Table Not Written!"), std::string::npos) << screen;
  EXPECT_TRUE(ztest::read_file(image) == before) << "the image changed without its journal";
}

// A medium error at the DOS volume's first FAT block: the screen says the
// format failed, standard error names the block.
TEST(DiskWriteFailure, IsSaidOnStandardErrorWithItsStatus) {
  ztest::TempDir dir;
  const std::string image = dir.file("disk.img");
  ztest::make_image(image, kBlocks * 512);
  const auto run = [&](const std::string& keys, std::vector<std::string> args) {
    args.insert(args.end(), {"--keys", dir.write("keys", keys), "--screen", dir.file("screen")});
    return ztest::run_process(ZURAR_BINARY, args,
                              {.env = {"XDG_STATE_HOME=" + dir.file("state")}, .limit = 60s});
  };
  // DOS over cylinders 0-20 (its volume from block 63), written.
  ASSERT_EQ(run("Enter Enter Ins Enter Enter Del Del Del Del \"20\" Enter Enter Esc Esc Esc Esc "
                "\"y\"",
                {image})
                .status,
            plat::kStatusReboot);
  ztest::ProcessResult r = run("Enter Enter Enter \"y\" Screen Esc Esc Esc Esc \"y\"",
                               {"--adapter", "1:480", "--disk", "1:0:" + image + ",ioerror=64"});
  EXPECT_EQ(r.status, plat::kStatusWriteFailed) << r.error << r.err;
  EXPECT_NE(r.err.find(image + ": block 64 could not be written: medium error"), std::string::npos)
      << r.err;
  const std::string screen = ztest::read_file(dir.file("screen"));
  EXPECT_NE(screen.find("Formatting FAILED: disk write error"), std::string::npos) << screen;
}

// --apply says what a failed write left of the image, and the way back
// only where the image changed and the run's journal holds it. Under a
// file size limit (prlimit, SIGXFSZ left as it comes) that cuts the
// ZIDAZUR volume's boot sector, the cut block is put back and the image is
// as it was; one that cuts the block after it leaves the boot sector
// written, which --undo puts back (under the limit, it fails as a write
// does); a journal on a full file system keeps
// every block from being written.
struct ApplyFailureCase {
  const char* name;
  int64_t limit_blocks;  // where the file size limit cuts, in blocks; -1: a full journal
  bool changed;
};

void PrintTo(const ApplyFailureCase& c, std::ostream* os) { *os << c.name; }

class ApplyWriteFailure : public ::testing::TestWithParam<ApplyFailureCase> {};

constexpr uint64_t kZidazurVolume = 21 * 945;

TEST_P(ApplyWriteFailure, SaysTheWayBackOnlyWhereAJournalHoldsIt) {
  const ApplyFailureCase& c = GetParam();
  ztest::TempDir dir;
  const std::string image = dir.file("c.img");
  std::ofstream(image).close();
  fs::resize_file(image, kBlocks * 512);
  const std::string header =
      "family=480 cylinders=60\nslot=0 type=DOS start=0 end=20 format=FAT16\n";
  const std::string one = dir.write("one.layout", header);
  const std::string two =
      dir.write("two.layout", header + "slot=1 type=ZIDAZUR start=21 end=59 format=FAT16\n");
  const std::string state = dir.file("state");
  const auto zurar = [&](const std::vector<std::string>& args, const std::string& at) {
    return ztest::run_process(ZURAR_BINARY, args, {.env = {"XDG_STATE_HOME=" + at}, .limit = 60s});
  };
  ASSERT_EQ(zurar({"--apply", one, image}, state).status, 0);
  const std::string before = ztest::read_file(image);

  std::optional<FullFileSystem> full;
  ztest::ProcessResult r;
  if (c.limit_blocks < 0) {
    full.emplace(dir.file("full"));
    if (!full->mounted()) GTEST_SKIP() << "no tmpfs to be mounted here: " << full->why();
    r = zurar({"--apply", two, image}, dir.file("full"));
    EXPECT_NE(r.err.find(image + ": the undo journal could not be written"), std::string::npos)
        << r.err;
  } else {
    const uint64_t cut = static_cast<uint64_t>(c.limit_blocks);
    r = ztest::run_process(
        "prlimit",
        {"--fsize=" + std::to_string(cut * 512 + 100), ZURAR_BINARY, "--apply", two, image},
        {.env = {"XDG_STATE_HOME=" + state}, .limit = 60s});
    EXPECT_NE(r.err.find("zurar: " + image + ": block " + std::to_string(cut) +
                         " could not be written: File too large"),
              std::string::npos)
        << r.err;
  }
  EXPECT_EQ(r.status, plat::kStatusWriteFailed) << r.error << r.err;
  const std::string failed = image + ": FAILED: slot 1: a block write failed; ";
  const std::string left =
      c.changed ? "the image may be partly changed: zurar --undo " + image + " puts it back\n"
                : "the image is left as it was\n";
  EXPECT_NE(r.out.find(failed + left), std::string::npos) << r.out;
  EXPECT_EQ(ztest::read_file(image) == before, !c.changed);
  if (c.changed) {
    // An undo whose write is refused says so as any run does, and can be
    // given again.
    const ztest::ProcessResult cut =
        ztest::run_process("prlimit", {"--fsize=1048576", ZURAR_BINARY, "--undo", image},
                           {.env = {"XDG_STATE_HOME=" + state}, .limit = 60s});
    EXPECT_EQ(cut.status, plat::kStatusWriteFailed) << cut.error << cut.err;
    EXPECT_NE(cut.err.find("zurar: " + image + ": block " + std::to_string(kZidazurVolume) +
                           " could not be written: File too large; the image may be partly "
                           "restored: give the same command again to finish"),
              std::string::npos)
        << cut.err;
    const ztest::ProcessResult undo = zurar({"--undo", image}, state);
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_TRUE(ztest::read_file(image) == before) << "the undo did not put the image back";
  }
}

// On a blank disk the first thing a file size limit below the disk's size
// refuses is the whole-disk probe's memory file, before any write: the
// image is not done, and the reason says the content could not be checked
// and why, not that the disk holds something.
TEST(ApplyUnderFileSizeLimit, ABlankDiskTooLargeToProbeIsNotDoneAndSaysWhy) {
  ztest::TempDir dir;
  const std::string image = dir.file("c.img");
  std::ofstream(image).close();
  fs::resize_file(image, kBlocks * 512);
  const std::string layout = dir.write(
      "one.layout", "family=480 cylinders=60\nslot=0 type=DOS start=0 end=20 format=FAT16\n");
  const ztest::ProcessResult r =
      ztest::run_process("prlimit", {"--fsize=1048576", ZURAR_BINARY, "--apply", layout, image},
                         {.env = {"XDG_STATE_HOME=" + dir.file("state")}, .limit = 60s});
  EXPECT_EQ(r.status, 5) << r.error << r.err;
  EXPECT_NE(
      r.out.find(image + ": not done: the disk's content could not be checked (File too large)"),
      std::string::npos)
      << r.out;
  EXPECT_EQ(ztest::read_file(image), std::string(kBlocks * 512, '\0'));
}

const ApplyFailureCase kApplyFailures[] = {
    {"LimitInTheFirstBlockWritten", kZidazurVolume, false},
    {"LimitAfterABlockWasWritten", kZidazurVolume + 1, true},
    {"FullJournalFileSystem", -1, false},
};

INSTANTIATE_TEST_SUITE_P(ProcessUndo, ApplyWriteFailure, ::testing::ValuesIn(kApplyFailures),
                         [](const auto& info) { return std::string(info.param.name); });

const FailureCase kCases[] = {
    {"FullFileSystem", true, "No space left on device"},
    {"FileSizeLimit", false, "File too large"},
};

INSTANTIATE_TEST_SUITE_P(ProcessUndo, JournalFailure, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
