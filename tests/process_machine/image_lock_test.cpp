// The exclusive lock on disk images as other processes see it: another
// zurar, flock, and QEMU (which takes open-file-description locks).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/command_line.h"
#include "machine/builder.h"
#include "machine/machine.h"
#include "support/files.h"
#include "support/loop_device.h"
#include "support/machine_fixture.h"
#include "support/paths.h"
#include "support/run_process.h"
#include "support/wait_until.h"

namespace {

// Runs `command` through the shell; its exit status.
int run(const std::string& command) {
  int status = std::system(command.c_str());
  // A shell that exits with 1 gives the raw status 256 and so 1 here. A shell ended by a signal,
  // or a failed system() call (-1), is not an exit and becomes -1, which no test expects.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The path of the running test binary, read from the /proc/self/exe link so that it does not
// depend on the current folder or on how the tests were started. Empty when the link cannot be
// read.
std::string self() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  // readlink writes no terminating zero; the buffer size passed above is one short to leave room
  // for this one.
  path[n] = 0;
  return path;
}

// The child's part when this program is started again by the tests below
// (disabled in ordinary runs): build a machine on the image named in the
// environment and report.
TEST(ImageLockChild, DISABLED_OpenTheImage) {
  const char* image = std::getenv("ZURAR_LOCK_CHILD_IMAGE");
  // getenv gives null for an unset variable, and a std::string must not be built from null, so the
  // test has to stop here.
  ASSERT_NE(image, nullptr);
  std::string error;
  std::vector<std::string> args = {image};
  auto m = machine::build_machine(cli::parse_machine_options(args), error);
  std::fprintf(stderr, "%s\n", error.c_str());
  std::fflush(stderr);
  // Ends the process at once, without the test runner's own ending, so that the exit status is the
  // answer: 0 if the machine was built, 1 if it was refused. The kernel drops the child's locks as
  // it goes.
  std::_Exit(m ? 0 : 1);
}

// Each test gets a fresh fixture object and with it its own TestMachine, which supplies the images
// and the folder for logs, sockets and state.
class ImageLock : public ::testing::Test {
 protected:
  ztest::TestMachine tm;
};

// Asks the flock tool for the same lock twice. With --nonblock it exits with 1 when the lock is
// taken, and otherwise with the status of `true`, 0.
TEST_F(ImageLock, AnotherProcessCannotLockAnImageInUse) {
  std::string path = tm.make_image("held.img", 64 * 512);
  std::string error;
  std::vector<std::string> args = {path};
  auto m = machine::build_machine(cli::parse_machine_options(args), error);
  ASSERT_NE(m, nullptr) << error;
  EXPECT_EQ(run("flock --nonblock --exclusive '" + path + "' true"), 1);
  // The lock must go with the machine, while this process lives on; a descriptor left open would
  // make the second flock give 1 again.
  m.reset();
  EXPECT_EQ(run("flock --nonblock --exclusive '" + path + "' true"), 0);
}

// Starts this test binary again as the child, so the second opener is a separate process. The
// status 1 could also come from a failed assertion in the child, which is why its message is
// compared as well.
TEST_F(ImageLock, SecondProcessGetsAClearErrorAndStatusOne) {
  std::string path = tm.make_image("shared.img", 64 * 512);
  std::string error;
  std::vector<std::string> args = {path};
  auto m = machine::build_machine(cli::parse_machine_options(args), error);
  ASSERT_NE(m, nullptr) << error;
  std::string out = tm.dir() + "/child.err";
  // The variable is set for this one command. The child's standard output, the test runner's
  // report, is dropped; its standard error goes to a file, whose first line should be the message.
  std::string child =
      "ZURAR_LOCK_CHILD_IMAGE='" + path + "' '" + self() +
      "' --gtest_also_run_disabled_tests --gtest_filter=ImageLockChild.DISABLED_OpenTheImage"
      " >/dev/null 2>'" +
      out + "'";
  EXPECT_EQ(run(child), 1);
  FILE* f = std::fopen(out.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[1024] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  std::fclose(f);
  // fgets keeps the line's end, so the expected text has one too.
  EXPECT_EQ(std::string(line), path + ": the image is in use by another program\n");
  m.reset();
  EXPECT_EQ(run(child), 0);
}

TEST_F(ImageLock, ImageHeldByAnotherProgramIsRefused) {
  std::string path = tm.make_image("other.img", 64 * 512);
  std::string ready = tm.dir() + "/ready";
  std::string pid_file = tm.dir() + "/holder.pid";
  // Another program holds the lock until it is ended.
  std::string holder = "flock --exclusive '" + path + "' sh -c 'touch \"" + ready +
                       "\"; exec sleep 30' & echo $! > '" + pid_file + "'";
  // The 0 says that the shell put flock in the background and wrote its process number, not that
  // the lock is taken yet; hence the wait below.
  ASSERT_EQ(run(holder), 0);
  // The holder has the lock once it has touched `ready`.
  bool holding = false;
  // Up to 1000 sleeps of 10 ms, about ten seconds, which is well within the holder's 30-second
  // sleep.
  for (int i = 0; i < 1000 && !holding; ++i) {
    holding = ::access(ready.c_str(), F_OK) == 0;
    if (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(holding) << "the lock holder never started";
  std::string error;
  std::vector<std::string> args = {path};
  EXPECT_EQ(machine::build_machine(cli::parse_machine_options(args), error), nullptr);
  EXPECT_EQ(error, path + ": the image is in use by another program");
  // The file holds the process number of flock, and `exec` made the sleep its direct child, so -P
  // finds it. pkill gives 0 when it matched a process, which also shows that the holder was still
  // there during the refusal above.
  EXPECT_EQ(run("pkill -P $(cat '" + pid_file + "')"),
            0);  // ends the holder's sleep, and so the holder
}

// ---- QEMU ----------------------------------------------------------------------

// QEMU on `image` as its hard disk, without snapshot, so it locks the file as
// it would to run a guest on it; its output goes to `log`. Killed when the
// returned child goes.
bool StartQemu(ztest::ChildProcess& qemu, const std::string& image, const std::string& log,
               std::string* error) {
  // The drive is defined with if=none and attached by its id to an IDE disk; format=raw keeps QEMU
  // from probing the contents. No display, network or default devices are needed, as the tests
  // look at the lock alone.
  return qemu.start({"qemu-system-i386", "-display", "none", "-nic", "none", "-nodefaults", "-m",
                     "16", "-no-reboot", "-drive", "file=" + image + ",format=raw,if=none,id=d0",
                     "-device", "ide-hd,drive=d0"},
                    log, error);
}

// Whether some process holds an open-file-description lock on `path`, as
// /proc/locks lists them ("1: OFDLCK ADVISORY READ -1 fe:00:INODE 100 100").
bool HasOfdLock(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // The colon before the number makes the match cover the whole inode field: inode 23 gives ":23",
  // which fits "fe:00:23" but not "fe:00:123".
  const std::string inode = ":" + std::to_string(st.st_ino);
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, file;
    // A request still waiting for a lock has "->" after its number, which lands in `kind`, so it
    // does not count as a lock held.
    fields >> number >> kind >> mode >> access >> pid >> file;
    if (kind == "OFDLCK" && file.size() > inode.size() && file.ends_with(inode)) return true;
  }
  return false;
}

// QEMU takes its lock some time after it starts, so the test waits until /proc/locks shows it
// before it tries to build a machine.
TEST_F(ImageLock, ImageQemuRunsOnIsRefused) {
  std::string path = tm.make_image("guest.img", 945 * 512);
  ztest::ChildProcess qemu;
  std::string why;
  ASSERT_TRUE(StartQemu(qemu, path, tm.dir() + "/qemu.err", &why))
      << why << " (scripts/setup installs it)";
  bool locked = false;
  // Ends when the lock appears, when QEMU exits, or after 1000 sleeps of 20 ms; the assertion
  // below tells the first from the others and shows QEMU's output.
  for (int i = 0; i < 1000 && !locked && qemu.running(); ++i) {
    locked = HasOfdLock(path);
    if (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(locked) << "QEMU never locked the image: "
                      << ztest::read_file(tm.dir() + "/qemu.err");
  std::string error;
  std::vector<std::string> args = {path};
  EXPECT_EQ(machine::build_machine(cli::parse_machine_options(args), error), nullptr);
  EXPECT_EQ(error, path + ": the image is in use by another program");
}

// The other direction: the machine holds the image first, and QEMU must give up by itself.
TEST_F(ImageLock, QemuRefusesAnImageZurarHolds) {
  std::string path = tm.make_image("held-for-qemu.img", 945 * 512);
  std::string error;
  std::vector<std::string> args = {path};
  auto m = machine::build_machine(cli::parse_machine_options(args), error);
  ASSERT_NE(m, nullptr) << error;
  std::string err = tm.dir() + "/qemu.err";
  ztest::ChildProcess qemu;
  std::string why;
  ASSERT_TRUE(StartQemu(qemu, path, err, &why)) << why << " (scripts/setup installs it)";
  const bool ended = qemu.wait_for(std::chrono::seconds(30));
  EXPECT_TRUE(ended) << "QEMU started on an image zurar holds";
  if (ended) {
    // The status means something once the child has ended. An end by a signal passes too; exit
    // status 0 does not.
    EXPECT_FALSE(WIFEXITED(qemu.status()) && WEXITSTATUS(qemu.status()) == 0);
  }
  // QEMU can fail for other reasons, such as a bad option; its message must speak of the lock to
  // count as a refusal.
  EXPECT_NE(ztest::read_file(err).find("lock"), std::string::npos) << ztest::read_file(err);
}

// ---- loop devices ----------------------------------------------------------------

// A loop device and its backing file are one disk under two names: whoever
// holds either keeps zurar off the other, and zurar on either keeps the
// others off both.

#define NEED_LOOP(loop)                                                                      \
  do {                                                                                       \
    if (!(loop).ok()) GTEST_SKIP() << "needs root and a free loop device: " << (loop).why(); \
  } while (false)

// Runs the real program as a separate process, with its state folder inside the test's own folder
// rather than the user's.
ztest::ProcessResult Zurar(const std::vector<std::string>& args, const std::string& state) {
  return ztest::run_process(ZURAR_BINARY, args, {.env = {"XDG_STATE_HOME=" + state}});
}

// The bare message: callers add the "zurar: " prefix and the line end that standard error carries.
std::string AttachedText(const std::string& path, const std::string& device) {
  return path + ": a loop device is attached to the image (" + device +
         "): give zurar the device instead, or detach it first (losetup -d " + device + ")";
}

// Both ways in, --list and --apply, must refuse the file and leave its bytes alone, while the
// device itself is accepted.
TEST_F(ImageLock, AFileWithALoopDeviceAttachedIsRefusedNamingTheDevice) {
  const std::string path = tm.make_image("looped.img", 945 * 512 * 4);
  ztest::LoopDevice loop(path);
  NEED_LOOP(loop);
  const std::string before = ztest::read_file(path);
  const std::string state = tm.dir() + "/state";
  const ztest::ProcessResult listed = Zurar({"--list", path}, state);
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(listed.err, "zurar: " + AttachedText(path, loop.path()) + "\n");
  const std::string layout = tm.dir() + "/one.layout";
  // The image is 4 cylinders of 945 blocks, so cylinders 0 to 3 are the whole disk. The temporary
  // stream closes at the end of the statement, so the layout is written out before the program
  // reads it.
  std::ofstream(layout) << "family=480 cylinders=4\nslot=0 type=DOS start=0 end=3 format=FAT12\n";
  const ztest::ProcessResult applied = Zurar({"--apply", layout, path}, state);
  EXPECT_NE(applied.status, 0);
  EXPECT_NE(applied.out.find("not done: a loop device is attached to the image (" + loop.path()),
            std::string::npos)
      << applied.out;
  // Compared inside EXPECT_TRUE so that a failure prints the short text, not two strings of
  // 1,935,360 bytes.
  EXPECT_TRUE(ztest::read_file(path) == before) << "the file changed";
  // The device is the disk's one name.
  const ztest::ProcessResult device = Zurar({"--list", loop.path()}, state);
  EXPECT_EQ(device.status, 0) << device.err;
}

enum class Holder { zurar, flock, qemu_nbd, qemu };

// The name becomes part of the test's name, where googletest takes letters, digits and
// underscores; hence qemu_nbd without a hyphen.
struct HolderCase {
  const char* name;
  Holder holder;
};

// googletest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const HolderCase& c, std::ostream* os) { *os << c.name; }

// What holds the file while a loop device of it is opened.
struct Hold {
  std::unique_ptr<machine::Machine> zurar;
  int fd = -1;
  ztest::ChildProcess child;
  // Closing the descriptor releases the flock. A test that closes it earlier must set `fd` back to
  // -1.
  ~Hold() {
    if (fd >= 0) ::close(fd);
  }
};

// Takes `path` as `holder` would; false with `why` set when it cannot.
bool TakeHold(Hold& h, Holder holder, const std::string& path, const std::string& dir,
              std::string& why) {
  // The first two cases know at once whether they hold the file and return. The QEMU cases start a
  // child and go on to the wait below.
  switch (holder) {
    case Holder::zurar: {
      std::vector<std::string> args = {path};
      h.zurar = machine::build_machine(cli::parse_machine_options(args), why);
      return h.zurar != nullptr;
    }
    case Holder::flock:
      h.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      // LOCK_NB makes a taken lock a failure instead of a wait. O_CLOEXEC keeps programs started
      // later from inheriting the descriptor, which would keep the lock alive after it is closed
      // here.
      return h.fd >= 0 && ::flock(h.fd, LOCK_EX | LOCK_NB) == 0;
    case Holder::qemu_nbd:
      if (!h.child.start({"qemu-nbd", "-f", "raw", "--socket", dir + "/nbd.sock", path},
                         dir + "/nbd.err", &why))
        return false;
      break;
    case Holder::qemu:
      if (!StartQemu(h.child, path, dir + "/qemu.err", &why)) return false;
      break;
  }
  // The wait also ends when the child exits, so the lock is looked up once more to tell success
  // from a child that gave up.
  if (ztest::wait_until([&] { return HasOfdLock(path) || !h.child.running(); }) && HasOfdLock(path))
    return true;
  why = "it never locked the file";
  return false;
}

class LoopHolders : public ImageLock, public testing::WithParamInterface<HolderCase> {};

// The program is given the device while the lock is on the file beneath it, so the refusal must
// come from following the device to its backing file. The message names both.
TEST_P(LoopHolders, ALoopDeviceOfAFileHeldElsewhereIsRefused) {
  const std::string path = tm.make_image("held.img", 945 * 512 * 4);
  Hold hold;
  std::string why;
  // zurar holds the file before the device is made: with the device there,
  // the file is refused.
  if (GetParam().holder == Holder::zurar) {
    // The folder is empty because this holder writes no log or socket there.
    ASSERT_TRUE(TakeHold(hold, Holder::zurar, path, "", why)) << why;
  }
  ztest::LoopDevice loop(path);
  NEED_LOOP(loop);
  if (GetParam().holder != Holder::zurar) {
    ASSERT_TRUE(TakeHold(hold, GetParam().holder, path, tm.dir(), why)) << why;
  }
  const ztest::ProcessResult listed = Zurar({"--list", loop.path()}, tm.dir() + "/state");
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(listed.err, "zurar: " + loop.path() +
                            ": the image is in use by another program (its backing file " + path +
                            ")\n");
}

const HolderCase kHolders[] = {{"zurar", Holder::zurar},
                               {"flock", Holder::flock},
                               {"qemu_nbd", Holder::qemu_nbd},
                               {"qemu", Holder::qemu}};

// The generator makes names ending in the holder, such as
// Holders/LoopHolders.ALoopDeviceOfAFileHeldElsewhereIsRefused/flock.
INSTANTIATE_TEST_SUITE_P(Holders, LoopHolders, testing::ValuesIn(kHolders),
                         [](const auto& info) { return std::string(info.param.name); });

// A loop device over a loop device: the file at the bottom and the device
// in the middle are the same disk as the top one.
TEST_F(ImageLock, ALoopOfALoopIsOneDiskWithItsFile) {
  const std::string path = tm.make_image("stacked.img", 945 * 512 * 4);
  ztest::LoopDevice lower(path);
  NEED_LOOP(lower);
  ztest::LoopDevice upper(lower.path());
  NEED_LOOP(upper);
  const std::string state = tm.dir() + "/state";
  // Nothing holds a lock yet, so this refusal is due to the upper device alone.
  const ztest::ProcessResult middle = Zurar({"--list", lower.path()}, state);
  EXPECT_EQ(middle.status, 1);
  EXPECT_EQ(middle.err, "zurar: " + AttachedText(lower.path(), upper.path()) + "\n");
  Hold hold;
  std::string why;
  ASSERT_TRUE(TakeHold(hold, Holder::flock, path, tm.dir(), why)) << why;
  const std::string before = ztest::read_file(path);
  const std::string layout = tm.dir() + "/one.layout";
  std::ofstream(layout) << "family=480 cylinders=4\nslot=0 type=DOS start=0 end=3 format=FAT12\n";
  const ztest::ProcessResult applied = Zurar({"--apply", layout, upper.path()}, state);
  EXPECT_EQ(applied.status, 5);
  // The lock is two levels down, from upper through lower to the file, and the message names the
  // file at the bottom, not the device between.
  EXPECT_NE(applied.out.find(upper.path() +
                             ": not done: the image is in use by another program (its backing "
                             "file " +
                             path + ")"),
            std::string::npos)
      << applied.out;
  EXPECT_TRUE(ztest::read_file(path) == before) << "the file changed";
}

// Two loop devices of one file: a program on the other device would write
// the same disk past every lock, so neither is taken.
TEST_F(ImageLock, ALoopDeviceIsRefusedWhileAnotherOneShowsTheSameFile) {
  const std::string path = tm.make_image("twice.img", 945 * 512 * 4);
  ztest::LoopDevice first(path);
  NEED_LOOP(first);
  ztest::LoopDevice second(path);
  NEED_LOOP(second);
  const std::string state = tm.dir() + "/state";
  // Each device is tried once with the other as its rival, so the order in which they were
  // attached makes no difference.
  for (const auto& [device, other] :
       {std::pair{first.path(), second.path()}, std::pair{second.path(), first.path()}}) {
    const ztest::ProcessResult listed = Zurar({"--list", device}, state);
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.err, "zurar: " + device + ": another loop device (" + other +
                              ") is attached to its backing file " + path +
                              ": give zurar one device of the file, with the others detached "
                              "(losetup -d " +
                              other + ")\n");
  }
}

// A container's data file holds the disk's blocks: a loop device on it is
// a way to the disk as much as one on the image.
TEST_F(ImageLock, AContainerWhoseDataFileHasALoopDeviceIsRefused) {
  const std::string data = tm.make_image("data.bin", 945 * 512 * 4);
  const std::string image = tm.dir() + "/outer.qcow2";
  // With data_file_raw=on the data file can be read as a plain raw disk, so a loop device on it
  // shows the same blocks as the container. merge_output puts qemu-img's complaint into `out` for
  // the assertion.
  const ztest::ProcessResult made = ztest::run_process(
      "qemu-img",
      {"create", "-q", "-f", "qcow2", "-o", "data_file=" + data + ",data_file_raw=on", image,
       std::to_string(945 * 512 * 4)},
      {.merge_output = true});
  ASSERT_EQ(made.status, 0) << made.out;
  ztest::LoopDevice loop(data);
  NEED_LOOP(loop);
  const std::string before = ztest::read_file(data);
  const std::string refusal = image + ": a loop device is attached to its data file " + data +
                              " (" + loop.path() + "): detach it first (losetup -d " + loop.path() +
                              ")";
  const std::string state = tm.dir() + "/state";
  const ztest::ProcessResult listed = Zurar({"--list", "--format", "qcow2", image}, state);
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(listed.err, "zurar: " + refusal + "\n");
  const std::string layout = tm.dir() + "/one.layout";
  std::ofstream(layout) << "family=480 cylinders=4\nslot=0 type=DOS start=0 end=3 format=FAT12\n";
  const ztest::ProcessResult applied =
      Zurar({"--apply", layout, "--format", "qcow2", image}, state);
  EXPECT_EQ(applied.status, 5);
  EXPECT_NE(applied.out.find(image + ": not done: a loop device is attached to its data file"),
            std::string::npos)
      << applied.out;
  EXPECT_TRUE(ztest::read_file(data) == before) << "the data file changed";
}

// QEMU locks a data file with open-file-description locks only: zurar's
// flock on it keeps a flock user (flock, sfdisk --lock) off, and back.
TEST_F(ImageLock, AContainerAndAFlockOnItsDataFileKeepOffEachOther) {
  const std::string data = tm.make_image("data.bin", 945 * 512 * 4);
  const std::string image = tm.dir() + "/outer.qcow2";
  const ztest::ProcessResult made = ztest::run_process(
      "qemu-img",
      {"create", "-q", "-f", "qcow2", "-o", "data_file=" + data + ",data_file_raw=on", image,
       std::to_string(945 * 512 * 4)},
      {.merge_output = true});
  ASSERT_EQ(made.status, 0) << made.out;
  Hold hold;
  std::string why;
  ASSERT_TRUE(TakeHold(hold, Holder::flock, data, tm.dir(), why)) << why;
  const ztest::ProcessResult listed =
      Zurar({"--list", "--format", "qcow2", image}, tm.dir() + "/state");
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(listed.err, "zurar: " + image +
                            ": the image is in use by another program (its data file " + data +
                            ")\n");
  ::close(hold.fd);
  // Keeps ~Hold from closing the same number again, which by then may belong to a file the machine
  // below has opened.
  hold.fd = -1;
  // The disk goes to slot 1, target 0, and a disk needs an adapter in its slot, so one is given
  // too.
  std::vector<std::string> args = {"--disk", "1:0:" + image + ",format=qcow2", "--adapter",
                                   "1:480"};
  auto m = machine::build_machine(cli::parse_machine_options(args), why);
  ASSERT_NE(m, nullptr) << why;
  // The lock is asked for on the data file, not the container: holding the outer file alone would
  // let flock succeed here.
  EXPECT_EQ(run("flock --nonblock --exclusive '" + data + "' true"), 1);
}

TEST_F(ImageLock, ZurarOnALoopDeviceKeepsOthersOffItsBackingFile) {
  const std::string path = tm.make_image("device.img", 945 * 512 * 4);
  ztest::LoopDevice loop(path);
  NEED_LOOP(loop);
  std::string error;
  std::vector<std::string> args = {loop.path()};
  auto m = machine::build_machine(cli::parse_machine_options(args), error);
  ASSERT_NE(m, nullptr) << error;
  EXPECT_EQ(run("flock --nonblock --exclusive '" + path + "' true"), 1);
  // Two reasons to refuse hold at once, the attached device and the machine's lock; the expected
  // text shows that the attached device is the one reported.
  const ztest::ProcessResult listed = Zurar({"--list", path}, tm.dir() + "/state");
  EXPECT_EQ(listed.err, "zurar: " + AttachedText(path, loop.path()) + "\n");
  // A server that got the file would go on running, so the run has a limit of 30 seconds.
  const ztest::ProcessResult nbd =
      ztest::run_process("qemu-nbd", {"-f", "raw", "--socket", tm.dir() + "/nbd.sock", path},
                         {.limit = std::chrono::seconds(30), .merge_output = true});
  EXPECT_NE(nbd.status, 0);
  EXPECT_NE(nbd.out.find("lock"), std::string::npos) << nbd.out;
  ztest::ChildProcess qemu;
  std::string why;
  ASSERT_TRUE(StartQemu(qemu, path, tm.dir() + "/qemu.err", &why)) << why;
  EXPECT_TRUE(qemu.wait_for(std::chrono::seconds(30))) << "QEMU started on a file zurar holds";
  EXPECT_NE(ztest::read_file(tm.dir() + "/qemu.err").find("lock"), std::string::npos);
  // The loop device stays attached, so the 0 that follows shows that the lock on the file came
  // from the machine and not from the device.
  m.reset();
  EXPECT_EQ(run("flock --nonblock --exclusive '" + path + "' true"), 0);
}

}  // namespace
