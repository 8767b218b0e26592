// A mistaken key or a stopped format costs nothing, tried on the real
// program over a volume holding files: Esc at the format question answers
// No and the files stay readable by mtools; a termination signal in the
// middle of a slow format takes it back, the image byte for byte as before,
// and says so; a kill in the middle of one is named by the next listing
// and the next run, with the way back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/files.h"
#include "support/paths.h"
#include "support/run_process.h"
#include "support/wait_until.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uint64_t kCylinders = 40;
// The ZIDAZUR partition over the whole disk starts at cylinder 0, head 1.
constexpr uint64_t kVolumeOffset = 63 * 512;
// Create the partition, write the table, format it in the format pass,
// leave (status 2 at the REBOOT notice).
const char kMakeVolume[] =
    "Enter Enter Ins \"S\" Enter Enter Enter Esc Enter Enter \"y\" Esc Esc Esc Esc \"y\"";
// Format the partition from the list, then wait while the slow disk works.
const char kFormatSlowly[] =
    "Enter Enter Enter \"y\" Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait "
    "Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait";

// Format the partition from the list, close the window, snapshot the list,
// then idle in it.
const char kFormatThenIdle[] =
    "Enter Enter Enter \"y\" Esc Screen Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait "
    "Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait";

// Format the partition, then put a smaller one on its first cylinders and
// format that slowly, over the blocks the first format wrote.
const char kFormatThenRemake[] =
    "Enter Enter Enter \"y\" Esc Screen Del Enter Ins \"S\" Enter Del Del \"20\" Enter Enter "
    "Enter \"y\" Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait "
    "Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait Wait";

class StoppedFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    // The runs' undo journals, here rather than in the home folder.
    ::setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
    image = dir.file("disk.img");
    std::ofstream(image).close();
    fs::resize_file(image, kCylinders * 945 * 512);
    auto made = Zurar({"--keys", Keys("make", kMakeVolume), image});
    ASSERT_EQ(made.status, 2) << made.out;
    // A file large enough that its cluster chain fills many blocks of the
    // allocation tables, which a format clears first.
    std::string text;
    for (int i = 0; text.size() < 6u << 20; ++i) text += std::to_string(i) + "\n";
    std::ofstream(dir.file("big.txt")) << text;
    std::ofstream(dir.file("note.txt")) << "kept\n";
    auto copied = ztest::run_process(
        "mcopy", {"-i", Volume(), dir.file("big.txt"), dir.file("note.txt"), "::"},
        {.merge_output = true});
    ASSERT_EQ(copied.status, 0) << copied.error << copied.out;
    before = ztest::read_file(image);
  }
  void TearDown() override { ::unsetenv("XDG_STATE_HOME"); }

  std::string Keys(const std::string& name, const std::string& script) {
    const std::string path = dir.file(name + ".keys");
    std::ofstream(path) << script;
    return path;
  }
  std::string Volume() const { return image + "@@" + std::to_string(kVolumeOffset); }
  ztest::ProcessResult Zurar(std::vector<std::string> args) {
    return ztest::run_process(ZURAR_BINARY, args, {.limit = 60s, .merge_output = true});
  }
  // The files as mtools reads them back.
  void ExpectFilesReadable() {
    auto note = ztest::run_process("mtype", {"-i", Volume(), "::note.txt"});
    EXPECT_EQ(note.status, 0) << note.error << note.err;
    EXPECT_EQ(note.out, "kept\n");
    auto big = ztest::run_process("mcopy", {"-n", "-i", Volume(), "::big.txt", dir.file("back")});
    EXPECT_EQ(big.status, 0) << big.error << big.err;
    EXPECT_EQ(ztest::read_file(dir.file("back")), ztest::read_file(dir.file("big.txt")));
  }
  // A slow format from the list, stopped by `sig` once it has changed the
  // image; the child's wait status, its standard error in `said`.
  int StopFormat(int sig, std::string& said) {
    ztest::ChildProcess child;
    const fs::path log = dir.path() / "run.log";
    std::string error;
    EXPECT_TRUE(child.start({ZURAR_BINARY, "--keys", Keys("slow", kFormatSlowly), "--adapter",
                             "1:480", "--disk", "1:0:" + image + ",delay=20"},
                            log, &error))
        << error;
    const bool changed = ztest::wait_until([&] { return ztest::read_file(image) != before; });
    EXPECT_TRUE(changed) << "the format never began";
    EXPECT_TRUE(child.signal(sig));
    EXPECT_TRUE(child.wait_for(ztest::kMustCome)) << "the program did not end";
    said = ztest::read_file(log);
    return child.status();
  }

  ztest::TempDir dir;
  std::string image, before;
};

TEST_F(StoppedFormat, EscAtTheFormatQuestionAnswersNo) {
  ExpectFilesReadable();
  // A stray Enter opens the question; Esc, Esc, Esc and the "y" meant for
  // EXIT? must not format.
  auto r = Zurar({"--keys", Keys("stray", "Enter Enter Enter Esc Esc Esc \"y\""), image});
  EXPECT_EQ(r.status, 3) << "the script was to run out at the disk menu: " << r.out;
  ExpectFilesReadable();
  EXPECT_EQ(ztest::read_file(image), before);
}

TEST_F(StoppedFormat, TerminationSignalsTakeTheFormatBack) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    std::string said;
    const int status = StopFormat(sig, said);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    EXPECT_EQ(ztest::read_file(image), before) << "the format was not taken back";
    EXPECT_NE(said.find(image + ": the format of the partition on cylinders 0 to 39 was stopped "
                                "and taken back ("),
              std::string::npos)
        << said;
    EXPECT_NE(said.find(" put back from the undo journal); the partition is as it was "
                        "before the format"),
              std::string::npos)
        << said;
    ExpectFilesReadable();
    // Nothing of the run is left to undo, and nothing is said of it.
    auto list = Zurar({"--list", image});
    EXPECT_EQ(list.status, 0) << list.out;
    EXPECT_EQ(list.out.find("did not end"), std::string::npos) << list.out;
  }
}

// Ctrl+C in the list after a format is done ends a whole run: nothing is
// left for the next listing to warn of as of a killed run, and the undo
// takes the format back as it takes back any run.
TEST_F(StoppedFormat, ASignalAfterAFormatEndsTheRunWhole) {
  ztest::ChildProcess child;
  const std::string screen = dir.file("done.txt");
  std::string error;
  ASSERT_TRUE(child.start(
      {ZURAR_BINARY, "--keys", Keys("done", kFormatThenIdle), "--screen", screen, image},
      dir.path() / "run.log", &error))
      << error;
  ASSERT_TRUE(ztest::wait_until([&] { return !ztest::read_file(screen).empty(); }))
      << "the format window never closed";
  EXPECT_TRUE(child.signal(SIGINT));
  ASSERT_TRUE(child.wait_for(ztest::kMustCome)) << "the program did not end";
  EXPECT_TRUE(WIFSIGNALED(child.status()) && WTERMSIG(child.status()) == SIGINT);
  ASSERT_NE(ztest::read_file(image), before) << "the format did not happen";
  auto list = Zurar({"--list", image});
  EXPECT_EQ(list.status, 0) << list.out;
  EXPECT_EQ(list.out.find("did not end"), std::string::npos) << list.out;
  auto undo = Zurar({"--undo", image});
  EXPECT_EQ(undo.status, 0) << undo.out;
  EXPECT_EQ(undo.out.find("did not end"), std::string::npos) << undo.out;
  EXPECT_EQ(ztest::read_file(image), before);
  ExpectFilesReadable();
}

// What the run wrote before the stopped format began (an earlier format of
// those cylinders) stays: the image is as it was just before that format,
// not as before the run.
TEST_F(StoppedFormat, AStoppedFormatLeavesTheRunsEarlierFormat) {
  // The first format alone, on a copy: what the image holds after it.
  const std::string copy = dir.file("copy.img");
  fs::copy_file(image, copy);
  auto first =
      Zurar({"--keys", Keys("first", "Enter Enter Enter \"y\" Esc Esc Esc Esc \"y\""), copy});
  ASSERT_EQ(first.status, 0) << first.out;
  const std::string formatted = ztest::read_file(copy);
  ASSERT_NE(formatted, before);

  ztest::ChildProcess child;
  const std::string screen = dir.file("first.txt");
  std::string error;
  ASSERT_TRUE(child.start({ZURAR_BINARY, "--keys", Keys("remake", kFormatThenRemake), "--screen",
                           screen, "--adapter", "1:480", "--disk", "1:0:" + image + ",delay=20"},
                          dir.path() / "run.log", &error))
      << error;
  ASSERT_TRUE(ztest::wait_until([&] { return !ztest::read_file(screen).empty(); }))
      << "the first format never ended";
  ASSERT_TRUE(ztest::wait_until([&] { return ztest::read_file(image) != formatted; }))
      << "the second format never began";
  EXPECT_TRUE(child.signal(SIGTERM));
  ASSERT_TRUE(child.wait_for(ztest::kMustCome)) << "the program did not end";
  EXPECT_TRUE(WIFSIGNALED(child.status()) && WTERMSIG(child.status()) == SIGTERM);
  EXPECT_NE(ztest::read_file(dir.path() / "run.log")
                .find(image + ": the format of the partition on cylinders 0 to 20 was stopped and "
                              "taken back"),
            std::string::npos)
      << ztest::read_file(dir.path() / "run.log");
  EXPECT_TRUE(ztest::read_file(image) == formatted) << "the first format was taken back too";
}

TEST_F(StoppedFormat, AKilledFormatIsNamedWithTheWayBack) {
  std::string said;
  const int status = StopFormat(SIGKILL, said);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  ASSERT_NE(ztest::read_file(image), before);
  const std::string notice = image + ": the last run on this image (process ";
  const std::string way_back =
      "did not end, and may have left it partly changed; zurar --undo " + image + " puts it back";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--list", image},
        std::vector<std::string>{"--list", "--json", image},
        std::vector<std::string>{"--keys", Keys("look", "Enter Esc \"y\""), image}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    auto r = Zurar(args);
    EXPECT_NE(r.out.find(notice), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(way_back), std::string::npos) << r.out;
  }
  auto undo = Zurar({"--undo", image});
  EXPECT_EQ(undo.status, 0) << undo.out;
  EXPECT_EQ(ztest::read_file(image), before);
  auto list = Zurar({"--list", image});
  EXPECT_EQ(list.out.find("did not end"), std::string::npos) << list.out;
}

}  // namespace
