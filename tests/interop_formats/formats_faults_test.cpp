// Images QEMU's block layer cannot or must not serve, and a qemu-nbd that
// fails: each run is refused or ends with a message naming the image and
// the cause, block 0 is never torn, and QEMU's check still passes after.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <functional>
#include <regex>

#include "interop_formats/format_tools.h"
#include "support/wait_until.h"

namespace {

using namespace ztest::formats;
using ztest::ProcessResult;
using ztest::TempDir;

void make(const std::vector<std::string>& create) {
  std::vector<std::string> args = {"create", "-q"};
  args.insert(args.end(), create.begin(), create.end());
  ProcessResult r = qemu_img(args);
  // An encrypted image's key derivation is timed by the processor time it
  // takes; on a busy machine the first measurement can come back as none
  // ("Unable to get accurate CPU usage"), and a second try measures again.
  for (int again = 0; again < 5 && r.status != 0 &&
                      r.out.find("Unable to get accurate CPU usage") != std::string::npos;
       ++again)
    r = qemu_img(args);
  ASSERT_EQ(r.status, 0) << r.out;
}

void flip_byte(const std::string& path, uint64_t offset) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekg(static_cast<std::streamoff>(offset));
  char c = 0;
  f.get(c);
  f.seekp(static_cast<std::streamoff>(offset));
  f.put(static_cast<char>(c ^ 0xFF));
  ASSERT_TRUE(f.good());
}

struct BadImage {
  const char* name;
  const char* file;
  std::function<void(const std::string& image, const TempDir& dir)> make;
  const char* says;  // after "IMAGE: "
};

const BadImage kBadImages[] = {
    {"truncated_qcow2", "disk.qcow2",
     [](const std::string& image, const TempDir&) {
       make({"-f", "qcow2", image, "64M"});
       std::filesystem::resize_file(image, 100);
     },
     "cannot open the qcow2 image: qcow2 header too short"},
    {"qcow2_cut_short_of_its_tables", "disk.qcow2",
     [](const std::string& image, const TempDir&) {
       make({"-f", "qcow2", image, "64M"});
       std::filesystem::resize_file(image, 600);
     },
     "the qcow2 image is damaged: qemu-img check finds errors in it"},
    {"encrypted_qcow2", "disk.qcow2",
     [](const std::string& image, const TempDir&) {
       make({"--object", "secret,id=s0,data=password", "-f", "qcow2", "-o",
             "encrypt.format=luks,encrypt.key-secret=s0", image, "64M"});
     },
     "the image is encrypted, and zurar has no key for it"},
    {"overlay_without_its_backing_file", "overlay.qcow2",
     [](const std::string& image, const TempDir& dir) {
       make({"-f", "qcow2", dir.file("base.qcow2"), "64M"});
       make({"-f", "qcow2", "-b", dir.file("base.qcow2"), "-F", "qcow2", image});
       std::filesystem::remove(dir.file("base.qcow2"));
     },
     "the content is a qcow2 image that names other files (backing file"},
    {"dynamic_vhd_with_a_wrong_footer_checksum", "disk.vhd",
     [](const std::string& image, const TempDir&) {
       make({"-f", "vpc", image, "64M"});
       flip_byte(image, 64);  // the checksum of the footer's copy at the start
     },
     "cannot open the vhd image: Incorrect header checksum"},
    {"fixed_vhd_with_a_wrong_footer_checksum", "disk.vhd",
     [](const std::string& image, const TempDir&) {
       make({"-f", "vpc", "-o", "subformat=fixed", image, "64M"});
       flip_byte(image, std::filesystem::file_size(image) - 512 + 64);
     },
     "cannot open the vhd image: Incorrect header checksum"},
    {"text_named_as_qcow2", "notes.qcow2",
     [](const std::string& image, const TempDir&) {
       std::ofstream(image) << std::string(4096, 'x');
     },
     "the name says qcow2, but the content is in no image format zurar knows"},
};

void PrintTo(const BadImage& c, std::ostream* os) { *os << c.name; }

class BadImages : public testing::TestWithParam<BadImage> {};

TEST_P(BadImages, AreRefusedWithTheCauseAndLeftAsTheyWere) {
  const BadImage& c = GetParam();
  TempDir dir;
  const std::string image = dir.file(c.file);
  c.make(image, dir);
  ASSERT_FALSE(HasFailure());
  const std::string before = ztest::read_file(image);
  const int check_before = qemu_check(image);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--list", image}, std::vector<std::string>{image}}) {
    ProcessResult r = args[0] == "--list" ? zurar(dir, args) : walk(dir, args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_NE(r.err.find(image + ": " + c.says), std::string::npos) << r.err;
  }
  EXPECT_TRUE(ztest::read_file(image) == before) << "the image changed";
  EXPECT_EQ(qemu_check(image), check_before);
}

INSTANTIATE_TEST_SUITE_P(Formats, BadImages, testing::ValuesIn(kBadImages),
                         [](const auto& info) { return std::string(info.param.name); });

// A PATH folder with the named programs of /usr/bin and a stand-in for
// `faked` (qemu-nbd unless said) running the shell script given.
std::string tool_folder(const TempDir& dir, const std::vector<std::string>& real,
                        const std::string& fake_nbd = "", const std::string& faked = "qemu-nbd") {
  const std::string bin = dir.file("bin");
  std::filesystem::create_directory(bin);
  for (const std::string& tool : real) {
    std::string from = ztest::run_process("sh", {"-c", "command -v " + tool}).out;
    while (!from.empty() && from.back() == '\n') from.pop_back();
    std::filesystem::create_symlink(from, bin + "/" + tool);
  }
  if (!fake_nbd.empty()) {
    std::ofstream(bin + "/" + faked) << "#!/bin/sh\n" << fake_nbd << "\n";
    std::filesystem::permissions(bin + "/" + faked, std::filesystem::perms::owner_all);
  }
  return "PATH=" + bin;
}

TEST(QemuTools, MissingOrFailingDaemonIsNamedAndRawImagesStillWork) {
  TempDir dir;
  const std::string qcow = dir.file("disk.qcow2"), raw = dir.file("disk.img");
  make({"-f", "qcow2", qcow, "64M"});
  std::ofstream(raw).close();
  std::filesystem::resize_file(raw, 64 << 20);

  const std::string without = tool_folder(dir, {"qemu-img"});
  ProcessResult missing = zurar(dir, {"--list", qcow}, {without});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find(qcow + ": a qcow2 image needs qemu-nbd, which is not installed (it "
                                    "is in the package qemu-utils)"),
            std::string::npos)
      << missing.err;
  ProcessResult raw_run = zurar(dir, {"--list", raw}, {without});
  EXPECT_EQ(raw_run.status, 0) << raw_run.err;

  TempDir other;
  const std::string failing =
      tool_folder(other, {"qemu-img"}, "echo 'qemu-nbd: Failed to set up the export' >&2; exit 1");
  ProcessResult failed = zurar(dir, {"--list", qcow}, {failing});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find(qcow + ": cannot open the qcow2 image: Failed to set up the export"),
            std::string::npos)
      << failed.err;
  TempDir silent;
  ProcessResult killed =
      zurar(dir, {"--list", qcow}, {tool_folder(silent, {"qemu-img"}, "kill -9 $$")});
  EXPECT_EQ(killed.status, 1);
  EXPECT_NE(
      killed.err.find(qcow + ": cannot open the qcow2 image: qemu-nbd was killed by signal 9"),
      std::string::npos)
      << killed.err;
  EXPECT_EQ(qemu_check(qcow), 0);
}

// The pid of the qemu-nbd serving `image`, or -1.
pid_t daemon_of(const std::string& image) {
  const std::string needle = "file.filename=" + image;
  DIR* proc = ::opendir("/proc");
  pid_t found = -1;
  while (dirent* e = proc ? ::readdir(proc) : nullptr) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    std::string cmdline = ztest::read_file("/proc/" + std::string(e->d_name) + "/cmdline");
    if (cmdline.find(needle + '\0') != std::string::npos) found = pid;
  }
  if (proc) ::closedir(proc);
  return found;
}

pid_t daemon_parent(pid_t pid) {
  const std::string stat = ztest::read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren == std::string::npos ? -1 : std::atoi(stat.c_str() + paren + 4);
}

bool ended(pid_t pid) {
  const std::string stat = ztest::read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  const std::string state = paren == std::string::npos ? "" : stat.substr(paren + 2, 1);
  return stat.empty() || state == "Z" || state == "X";
}

// The lines of a stand-in daemon's Python script that make its process id
// known, whole, at `pid_file`.
std::string announce_pid(const std::string& pid_file) {
  return "open(\"" + pid_file + ".new\", \"w\").write(str(os.getpid()))\n" + "os.rename(\"" +
         pid_file + ".new\", \"" + pid_file + "\")\n";
}

// The process id a stand-in daemon made known at `pid_file`; 0 when none
// came in time.
pid_t announced_pid(const std::string& pid_file) {
  pid_t pid = 0;
  ztest::wait_until([&] {
    pid = static_cast<pid_t>(std::atoi(ztest::read_file(pid_file).c_str()));
    return pid > 0;
  });
  return pid;
}

// Whether `pid` ends in time; one that does not is killed.
bool ends(pid_t pid) {
  if (ztest::wait_until([&] { return ended(pid); })) return true;
  ::kill(pid, SIGKILL);
  return false;
}

TEST(QemuTools, DaemonsEndWhenTheRunIsKilled) {
  TempDir dir;
  const std::string first = dir.file("a.qcow2"), second = dir.file("b.vhd");
  make({"-f", "qcow2", first, "64M"});
  make({"-f", "vpc", second, "64M"});
  std::string waits = "Enter Enter";
  for (int i = 0; i < 300; ++i) waits += " Wait";
  ztest::ChildProcess run;
  std::string error;
  ASSERT_TRUE(run.start({ztest::kZurarBinary, "--keys", dir.write("k", waits), first, second},
                        dir.path() / "log", &error))
      << error;
  pid_t daemons[2] = {-1, -1};
  ASSERT_TRUE(ztest::wait_until(
      [&] {
        daemons[0] = daemon_of(first);
        daemons[1] = daemon_of(second);
        return daemons[0] > 0 && daemons[1] > 0;
      },
      30s))
      << "daemons " << daemons[0] << ", " << daemons[1] << "; the run said:\n"
      << ztest::read_file(dir.path() / "log");
  run.stop();  // SIGKILL
  for (pid_t daemon : daemons) {
    EXPECT_TRUE(ztest::wait_until([&] { return ended(daemon); }, 30s))
        << "qemu-nbd " << daemon
        << " outlived the run: " << ztest::read_file("/proc/" + std::to_string(daemon) + "/stat");
  }
  EXPECT_EQ(qemu_check(first), 0);
  EXPECT_EQ(zurar(dir, {"--list", first, second}).status, 0) << "an image stayed locked";
}

// A run killed while its qemu-nbd is still starting. The parent-death
// signal alone does not end such a daemon: qemu-nbd can lose one that comes
// while it starts, and then waits for a client for ever (this one ignores
// it outright). Nor may the private folder of the socket stay behind.
TEST(QemuTools, RunKilledWhileTheDaemonStartsLeavesNoDaemonNorFolder) {
  TempDir dir;
  const std::string image = dir.file("disk.qcow2"), pid_file = dir.file("daemon.pid");
  make({"-f", "qcow2", image, "64M"});
  const std::string runtime = dir.file("run");
  std::filesystem::create_directory(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  // Serves nobody: once the run is gone it takes the connection waiting on
  // its socket, if there is one, and ends when that closes.
  const std::string fake =
      "exec /usr/bin/python3 -c '\n"
      "import os, signal, socket, time\n"
      "for s in (signal.SIGTERM, signal.SIGHUP): signal.signal(s, signal.SIG_IGN)\n"
      "parent = os.getppid()\n" +
      announce_pid(pid_file) +
      "while os.getppid() == parent: time.sleep(0.01)\n"
      "socket.socket(fileno=3).accept()[0].recv(1)\n"
      "'";
  TempDir tools;
  const std::string path = tool_folder(tools, {"qemu-img"}, fake);
  ztest::ChildProcess run;
  std::string error;
  ASSERT_TRUE(
      run.start({"env", path, "XDG_RUNTIME_DIR=" + runtime, ztest::kZurarBinary, "--list", image},
                dir.path() / "log", &error))
      << error;
  const pid_t daemon = announced_pid(pid_file);
  ASSERT_GT(daemon, 0) << ztest::read_file(dir.path() / "log");
  run.stop();  // SIGKILL
  EXPECT_TRUE(ends(daemon)) << "the daemon outlived the run";
  std::string left;
  for (const auto& entry : std::filesystem::directory_iterator(runtime))
    left += entry.path().string() + " ";
  EXPECT_EQ(left, "") << "the private folder stayed behind";
}

// A run told to end while its qemu-nbd starts. qemu-nbd loses a SIGTERM
// that comes before it serves, and a client gone before the handshake does
// not end it, so the run's watcher keeps at it until it ends (this daemon
// ignores the signal until the test lets it start the real one).
TEST(QemuTools, RunEndedWhileTheDaemonStartsTakesItAlong) {
  TempDir dir;
  const std::string image = dir.file("disk.qcow2"), pid_file = dir.file("daemon.pid"),
                    go = dir.file("go");
  make({"-f", "qcow2", image, "64M"});
  const std::string real = ztest::run_process("sh", {"-c", "command -v qemu-nbd"}).out;
  const std::string fake =
      "exec /usr/bin/python3 -c '\n"
      "import os, signal, sys, time\n"
      "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n" +
      announce_pid(pid_file) + "while not os.path.exists(\"" + go +
      "\"): time.sleep(0.01)\n"
      "os.execv(\"" +
      real.substr(0, real.find('\n')) +
      "\", [\"qemu-nbd\"] + sys.argv[1:])\n"
      "' \"$@\"";
  TempDir tools;
  const std::string path = tool_folder(tools, {"qemu-img"}, fake);
  std::string waits;
  for (int i = 0; i < 300; ++i) waits += " Wait";
  ztest::ChildProcess run;
  std::string error;
  ASSERT_TRUE(run.start({"env", path, ztest::kZurarBinary, "--keys", dir.write("k", waits), image},
                        dir.path() / "log", &error))
      << error;
  const pid_t daemon = announced_pid(pid_file);
  ASSERT_GT(daemon, 0) << ztest::read_file(dir.path() / "log");
  const pid_t zurar_pid = daemon_parent(daemon);
  ASSERT_GT(zurar_pid, 1);
  ASSERT_EQ(::kill(zurar_pid, SIGTERM), 0);
  std::ofstream(go).close();
  EXPECT_TRUE(ends(daemon)) << "the daemon outlived the run";
  ASSERT_TRUE(run.wait_for(ztest::kMustCome));
  EXPECT_TRUE(WIFSIGNALED(run.status()) && WTERMSIG(run.status()) == SIGTERM) << run.status();
  EXPECT_EQ(qemu_check(image), 0);
}

// A run killed outright (SIGKILL, nothing to hold it off) while its
// qemu-nbd starts: the parent-death signal is lost on the starting daemon,
// which then, like qemu-nbd, ends only by a SIGTERM once it serves; it
// must get one.
TEST(QemuTools, RunKilledOutrightWhileTheDaemonStartsStillEndsIt) {
  TempDir dir;
  const std::string image = dir.file("disk.qcow2"), pid_file = dir.file("daemon.pid");
  make({"-f", "qcow2", image, "64M"});
  const std::string fake =
      "exec /usr/bin/python3 -c '\n"
      "import os, signal, socket, time\n"
      "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
      "parent = os.getppid()\n" +
      announce_pid(pid_file) +
      "while os.getppid() == parent: time.sleep(0.01)\n"
      "signal.signal(signal.SIGTERM, signal.SIG_DFL)\n"
      "listening = socket.socket(fileno=3)\n"
      "while True: listening.accept()[0].recv(1)\n"
      "'";
  TempDir tools;
  const std::string path = tool_folder(tools, {"qemu-img"}, fake);
  ztest::ChildProcess run;
  std::string error;
  ASSERT_TRUE(
      run.start({"env", path, ztest::kZurarBinary, "--list", image}, dir.path() / "log", &error))
      << error;
  const pid_t daemon = announced_pid(pid_file);
  ASSERT_GT(daemon, 0) << ztest::read_file(dir.path() / "log");
  run.stop();  // SIGKILL
  EXPECT_TRUE(ends(daemon)) << "the daemon outlived the run";
}

// QEMU's tools run with a memory limit, and a run waiting on one that does
// not end (a chain it cannot finish, a stuck file system, a daemon that
// never answers) ends on Ctrl+C as at any other moment, taking it along.
TEST(QemuTools, ToolsAreBoundedAndARunWaitingOnOneEndsOnSigint) {
  TempDir dir;
  const std::string image = dir.file("disk.qcow2"), pid_file = dir.file("tool.pid"),
                    limit = dir.file("limit");
  make({"-f", "qcow2", image, "64M"});
  const std::string layout =
      dir.write("one.layout", "family=480 cylinders=60\nslot=0 type=DOS start=0 end=20\n");
  const std::string stuck =
      "ulimit -v > " + limit + "; echo $$ > " + pid_file + "; exec /bin/sleep 600";
  for (const std::string faked : {"qemu-img", "qemu-nbd"}) {
    TempDir tools;
    const std::string path =
        tool_folder(tools, {faked == "qemu-img" ? "qemu-nbd" : "qemu-img"}, stuck, faked);
    for (const std::string mode : {"--apply", "--keys"}) {
      SCOPED_TRACE(faked + " " + mode);
      std::filesystem::remove(pid_file);
      ztest::ChildProcess run;
      std::string error;
      ASSERT_TRUE(run.start({"env", path, ztest::kZurarBinary, mode,
                             mode == "--apply" ? layout : dir.write("k", "Esc \"y\""), image},
                            dir.path() / "log", &error))
          << error;
      const pid_t tool = announced_pid(pid_file);
      ASSERT_GT(tool, 0) << ztest::read_file(dir.path() / "log");
      EXPECT_EQ(std::atoll(ztest::read_file(limit).c_str()), 2 << 20) << "KiB of address space";
      const pid_t zurar_pid = daemon_parent(tool);
      ASSERT_GT(zurar_pid, 1);
      ASSERT_EQ(::kill(zurar_pid, SIGINT), 0);
      ASSERT_TRUE(run.wait_for(ztest::kMustCome)) << "the run did not end on SIGINT";
      EXPECT_TRUE(WIFSIGNALED(run.status()) && WTERMSIG(run.status()) == SIGINT) << run.status();
      EXPECT_TRUE(ends(tool)) << faked << " outlived the run";
    }
  }
}

TEST(QemuTools, DaemonKilledDuringAFormatLeavesASoundImage) {
  TempDir dir;
  const std::string image = dir.file("disk.qcow2");
  make({"-f", "qcow2", image, "1G"});
  // A snapshot once the table is written (block 0 is flushed as it is
  // written), just before the format pass; the format's first command (its
  // boot sector, block 63) then takes seconds.
  std::string keys = kWalkKeys;
  keys.replace(keys.find("Esc Enter"), 9, "Esc Screen Enter");
  const std::string screen = dir.file("screen");
  ztest::ChildProcess run;
  std::string error;
  ASSERT_TRUE(run.start({ztest::kZurarBinary, "--keys", dir.write("walk.keys", keys), "--screen",
                         screen, "--adapter", "1:480", "--disk", "1:0:" + image + ",delay=3000@63"},
                        dir.path() / "log", &error))
      << error;
  ASSERT_TRUE(ztest::wait_until([&] { return !ztest::read_file(screen).empty(); }, 60s));
  const pid_t daemon = daemon_of(image);
  ASSERT_GT(daemon, 0);
  ASSERT_EQ(::kill(daemon, SIGKILL), 0);
  ASSERT_TRUE(run.wait_for(60s));
  const std::string log = ztest::read_file(dir.path() / "log");
  EXPECT_TRUE(WIFEXITED(run.status()) && WEXITSTATUS(run.status()) == kWriteFailedStatus)
      << run.status() << "\n"
      << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(image + ": .* (could not be|was not) written: .*"
                                                        "qemu-nbd was killed by signal 9")))
      << log;
  EXPECT_EQ(qemu_check(image), 0);
  // Block 0 holds the whole table, made durable before the daemon died.
  const std::string raw = as_raw(image, dir.file("after.raw"));
  ASSERT_FALSE(raw.empty());
  ProcessResult sfdisk = ztest::run_process("sfdisk", {"-d", raw});
  EXPECT_NE(sfdisk.out.find("start=          63, size=      967617, type=4"), std::string::npos)
      << sfdisk.out;
  EXPECT_NE(sfdisk.out.find("start=      967680, size=     1129275, type=fe"), std::string::npos)
      << sfdisk.out;
}

}  // namespace
