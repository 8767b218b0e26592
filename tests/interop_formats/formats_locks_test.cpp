// QEMU's image locking keeps QEMU and zurar apart on container formats as
// the record lock does on raw images, and a listing only reads.
#include <gtest/gtest.h>
#include <signal.h>

#include "interop_formats/format_tools.h"
#include "support/wait_until.h"

namespace {

using namespace ztest::formats;
using ztest::ProcessResult;
using ztest::TempDir;

// One container format under test: `name` ends the generated test's name, `file` is the image's
// name inside the temporary folder, and `driver` is the format name handed to both qemu-img's -f
// and QEMU's -drive.
struct LockCase {
  const char* name;
  const char* file;
  const char* driver;
};

// QEMU calls the VHD format vpc, so driver and file extension differ there. The listing test at
// the end loops over the same rows, so a row added here is covered by it too.
const LockCase kLockCases[] = {
    {"qcow2", "disk.qcow2", "qcow2"},
    {"vhd", "disk.vhd", "vpc"},
};

// googletest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

// A QEMU with no board and no devices that still opens the image, for writing as drives are by
// default. -S keeps it from running a guest, so once the open succeeds it stays up until killed.
std::vector<std::string> emulator(const LockCase& c, const std::string& image) {
  return {"qemu-system-x86_64",
          "-machine",
          "none",
          "-nodefaults",
          "-display",
          "none",
          "-S",
          "-drive",
          "if=none,id=d0,format=" + std::string(c.driver) + ",file=" + image};
}

// QEMU, started in the background with the image open; it is killed when
// this goes. -daemonize returns once the drive is open and locked.
class BackgroundQemu {
 public:
  // Nothing is asserted here; the caller must check result() before relying on the lock being
  // held.
  BackgroundQemu(const TempDir& dir, const LockCase& c, const std::string& image)
      : pidfile_(dir.file("qemu.pid")) {
    std::vector<std::string> argv = emulator(c, image);
    argv.insert(argv.end(), {"-daemonize", "-pidfile", pidfile_});
    result_ = ztest::run_process(argv[0], {argv.begin() + 1, argv.end()},
                                 {.limit = 30s, .merge_output = true});
  }
  ~BackgroundQemu() {
    // Text without a number gives 0, and kill(0) would signal the test's own process group, hence
    // the check for a positive pid.
    if (pid_t pid = std::atoi(ztest::read_file(pidfile_).c_str()); pid > 0) ::kill(pid, SIGKILL);
  }
  const ProcessResult& result() const { return result_; }

 private:
  std::string pidfile_;
  ProcessResult result_;
};

class FormatLocks : public testing::TestWithParam<LockCase> {};

TEST_P(FormatLocks, ImageInUseByQemuIsRefused) {
  const LockCase& c = GetParam();
  TempDir dir;
  const std::string image = dir.file(c.file);
  ASSERT_EQ(qemu_img({"create", "-q", "-f", c.driver, image, "64M"}).status, 0);
  // Declared after `dir`, so it is destroyed first and can still read its pid file there.
  BackgroundQemu qemu(dir, c, image);
  ASSERT_EQ(qemu.result().status, 0) << qemu.result().out;
  // Both runs finish before the loop body starts, each while QEMU has the image open.
  for (ProcessResult r : {zurar(dir, {"--list", image}), walk(dir, {image})}) {
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(image + ": the image is in use by another program"), std::string::npos)
        << r.err;
  }
}

TEST_P(FormatLocks, QemuRefusesAnImageZurarHolds) {
  const LockCase& c = GetParam();
  TempDir dir;
  const std::string image = dir.file(c.file);
  ASSERT_EQ(qemu_img({"create", "-q", "-f", c.driver, image, "64M"}).status, 0);
  // The snapshot shows the disk menu: the image is open by then.
  std::string waits = "Enter Enter Screen";
  // The waits keep the run alive, image open, while QEMU and a second zurar try to get in.
  for (int i = 0; i < 300; ++i) waits += " Wait";
  const std::string screen = dir.file("screen");
  ztest::ChildProcess run;
  std::string error;
  ASSERT_TRUE(
      run.start({ztest::kZurarBinary, "--keys", dir.write("k", waits), "--screen", screen, image},
                dir.path() / "zurar.log", &error))
      << error;
  ASSERT_TRUE(ztest::wait_until([&] { return !ztest::read_file(screen).empty(); }, 30s))
      << ztest::read_file(dir.path() / "zurar.log");
  std::vector<std::string> argv = emulator(c, image);
  ProcessResult qemu = ztest::run_process(argv[0], {argv.begin() + 1, argv.end()},
                                          {.limit = 30s, .merge_output = true});
  // Had it got the lock, QEMU would sit there until the 30 s limit, so a timeout means the lock
  // did not hold.
  EXPECT_FALSE(qemu.timed_out) << "QEMU took the image";
  EXPECT_NE(qemu.status, 0);
  EXPECT_NE(qemu.out.find("lock"), std::string::npos) << qemu.out;
  ProcessResult second = zurar(dir, {"--list", image});
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find(image + ": the image is in use by another program"), std::string::npos)
      << second.err;
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatLocks, testing::ValuesIn(kLockCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --list opens the image read-only through the daemon: not a byte changes,
// nor the modification time.
TEST(FormatListing, ChangesNothing) {
  for (const LockCase& c : kLockCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string image = dir.file(c.file);
    ASSERT_EQ(qemu_img({"create", "-q", "-f", c.driver, image, "1G"}).status, 0);
    // Partitions and formats the disk first, so the listings have tables to read; the reference
    // bytes and time are taken only afterwards.
    ASSERT_EQ(walk(dir, {image}).status, kRebootStatus);
    const std::string before = ztest::read_file(image);
    const struct stat st = stat_of(image);
    for (bool json : {false, true}) {
      ProcessResult r = zurar(dir, json ? std::vector<std::string>{"--list", "--json", image}
                                        : std::vector<std::string>{"--list", image});
      EXPECT_EQ(r.status, 0) << r.err;
    }
    const struct stat after = stat_of(image);
    EXPECT_EQ(after.st_mtim.tv_sec, st.st_mtim.tv_sec);
    // The nanoseconds catch a rewrite of identical bytes within the same second, which the content
    // comparison cannot see.
    EXPECT_EQ(after.st_mtim.tv_nsec, st.st_mtim.tv_nsec);
    // Compared inside EXPECT_TRUE so that a failure does not print the whole image.
    EXPECT_TRUE(ztest::read_file(image) == before);
  }
}

}  // namespace
