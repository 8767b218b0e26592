// One owner per image: while one zurar runs on an image, a second one on
// the same image is refused with a clear message before it shows anything,
// headless and in a terminal, and the first one is not disturbed. An image
// the program may only read (mode 444 for its user, or immutable) opens a
// read-only list, refuses every key that would write, and is not changed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/process.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/run_process.h"
#include "support/tmux.h"
#include "support/wait_until.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string Write(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
  return p.string();
}

class OneOwner : public ::testing::Test {
 protected:
  void SetUp() override {
    image = ztest::make_image(dir.path() / "disk.img", 945 * 20 * 512);
    // The first program shows its screen, then keeps running for a while.
    std::string keys = "Screen";
    for (int i = 0; i < 100; ++i) keys += " Wait";
    first_screen = (dir.path() / "first.screen").string();
    std::string error;
    ASSERT_TRUE(first.start({ZURAR_BINARY, "--keys", Write(dir.path() / "first.keys", keys),
                             "--screen", first_screen, image},
                            dir.path() / "first.log", &error))
        << error;
    ASSERT_TRUE(ztest::wait_until([&] {
      return fs::exists(first_screen) && fs::file_size(first_screen) > 0;
    })) << ztest::read_file(dir.path() / "first.log");
  }

  ztest::TempDir dir;
  std::string image, first_screen;
  ztest::ChildProcess first;
};

TEST_F(OneOwner, SecondHeadlessRunIsRefusedBeforeItShowsAnything) {
  std::string second_screen = (dir.path() / "second.screen").string();
  auto r = ztest::run_process(ZURAR_BINARY,
                              {"--keys", Write(dir.path() / "second.keys", "Screen Esc \"y\""),
                               "--screen", second_screen, image},
                              {.limit = 20s, .merge_output = true});
  EXPECT_EQ(r.status, 1) << r.error << r.out;
  EXPECT_EQ(r.out, "zurar: " + image + ": the image is in use by another program\n");
  EXPECT_TRUE(!fs::exists(second_screen) || fs::file_size(second_screen) == 0)
      << "the second run drew a screen";
  EXPECT_TRUE(first.running()) << "the first run was disturbed";

  // Once the first is gone the image is free again.
  first.stop();
  r = ztest::run_process(ZURAR_BINARY,
                         {"--keys", Write(dir.path() / "third.keys", "Esc \"y\""), image},
                         {.limit = 20s, .merge_output = true});
  EXPECT_EQ(r.status, 0) << r.error << r.out;
}

TEST_F(OneOwner, SecondTerminalRunShowsOnlyTheMessage) {
  const std::string done = (dir.path() / "done").string();
  const std::string command =
      "export LC_ALL=C.UTF-8 TERM=xterm-256color; before=$(stty -g); '" +
      std::string(ZURAR_BINARY) + "' '" + image +
      "'; echo \"status $?\"; if [ \"$(stty -g)\" = \"$before\" ]; then echo "
      "TTY=restored; else echo TTY=changed; fi; touch '" +
      done + "'; sleep 60";
  ztest::Tmux tmux(80, 25, command);
  ASSERT_TRUE(tmux.ok());
  bool ended = ztest::wait_until([&] { return fs::exists(done); });
  const std::string pane = tmux.text();
  const std::string alternate = tmux.pane_format("#{alternate_on}");
  ASSERT_TRUE(ended) << pane;
  EXPECT_NE(pane.find("zurar: " + image + ": the image is in use by another program"),
            std::string::npos)
      << pane;
  EXPECT_NE(pane.find("status 1\n"), std::string::npos) << pane;
  EXPECT_NE(pane.find("TTY=restored"), std::string::npos) << pane;
  EXPECT_EQ(pane.find("Corvane"), std::string::npos) << pane;
  EXPECT_EQ(pane.find("\xE2\x96\x92"), std::string::npos) << "the screen frame was drawn";  // ▒
  EXPECT_EQ(alternate, "0");
  EXPECT_TRUE(first.running());
}

// How an image is made read-only for the run: a mode-444 file opened by a
// user who may not write it, or an immutable file (which root may not
// write either).
enum class ReadOnlyBy { mode, immutable };

// Clears the immutable flag again, so that the folder can be removed.
struct Immutable {
  std::string path;
  ~Immutable() {
    if (!path.empty()) ztest::run_process("chattr", {"-i", path});
  }
};

class ReadOnlyImageFile : public ::testing::TestWithParam<ReadOnlyBy> {};

TEST_P(ReadOnlyImageFile, OpensAReadOnlyListEndsNormallyAndIsUnchanged) {
  ztest::TempDir dir;
  std::string image = ztest::make_image(dir.path() / "ro.img", 945 * 20 * 512);
  // The notice, then Ins, Del and Enter on the list (each refused), leave
  // the list, leave the program.
  std::string keys = Write(dir.path() / "keys",
                           "Enter Enter Screen Esc Ins Screen Esc Del Esc Enter Esc Esc Screen "
                           "Esc Esc \"y\"");
  std::string screen = (dir.path() / "screen").string();
  std::vector<std::string> argv = {ZURAR_BINARY, "--keys", keys, "--screen", screen, image};
  Immutable flag;
  if (GetParam() == ReadOnlyBy::mode) {
    fs::permissions(image, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec | fs::perms::others_write);
    // Root may write any file: run as an unprivileged user there.
    if (::geteuid() == 0)
      argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  } else {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may make a file immutable";
    auto set = ztest::run_process("chattr", {"+i", image});
    ASSERT_EQ(set.status, 0) << set.error << set.err;
    flag.path = image;
  }
  auto r = ztest::run_process(argv[0], {argv.begin() + 1, argv.end()},
                              {.limit = 30s, .merge_output = true});
  // The run asked for no write: it ends normally, and says nothing failed.
  EXPECT_EQ(r.status, plat::kStatusNormal) << r.error << r.out;
  EXPECT_NE(r.out.find(image + ": read-only"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("was not written"), std::string::npos) << r.out;
  std::string s = ztest::read_file(screen);
  EXPECT_NE(s.find("Image Is Read-Only"), std::string::npos) << s;
  EXPECT_NE(s.find("Partition Table Read-Only"), std::string::npos) << s;
  EXPECT_EQ(s.find("Partition Table Not Written!"), std::string::npos) << s;
  EXPECT_EQ(s.find("Continue Anyway"), std::string::npos) << s;
  EXPECT_EQ(s.find("REBOOT!"), std::string::npos) << s;
  EXPECT_EQ(ztest::read_file(image), std::string(945 * 20 * 512, '\0'))
      << "the read-only image was changed";
}

INSTANTIATE_TEST_SUITE_P(ReadOnly, ReadOnlyImageFile,
                         ::testing::Values(ReadOnlyBy::mode, ReadOnlyBy::immutable),
                         [](const auto& info) {
                           return info.param == ReadOnlyBy::mode ? "mode_444" : "immutable";
                         });

}  // namespace
