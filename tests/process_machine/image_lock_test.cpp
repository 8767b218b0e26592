// The exclusive lock on disk images as other processes see it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "machine/machine.h"
#include "support/machine_fixture.h"

namespace {

// Runs `command` through the shell; its exit status.
int run(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string self() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  path[n] = 0;
  return path;
}

// The child's part when this program is started again by the tests below
// (disabled in ordinary runs): build a machine on the image named in the
// environment and report.
TEST(ImageLockChild, DISABLED_OpenTheImage) {
  const char* image = std::getenv("ZURAR_LOCK_CHILD_IMAGE");
  ASSERT_NE(image, nullptr);
  std::string error;
  std::vector<std::string> args = {image};
  auto m = machine::build_from_args(args, error);
  std::fprintf(stderr, "%s\n", error.c_str());
  std::fflush(stderr);
  std::_Exit(m ? 0 : 1);
}

class ImageLock : public ::testing::Test {
 protected:
  testsupport::TestMachine tm;
};

TEST_F(ImageLock, AnotherProcessCannotLockAnImageInUse) {
  std::string path = tm.make_image("held.img", 64 * 512);
  std::string error;
  std::vector<std::string> args = {path};
  auto m = machine::build_from_args(args, error);
  ASSERT_NE(m, nullptr) << error;
  EXPECT_EQ(run("flock --nonblock --exclusive '" + path + "' true"), 1);
  m.reset();
  EXPECT_EQ(run("flock --nonblock --exclusive '" + path + "' true"), 0);
}

TEST_F(ImageLock, SecondProcessGetsAClearErrorAndStatusOne) {
  std::string path = tm.make_image("shared.img", 64 * 512);
  std::string error;
  std::vector<std::string> args = {path};
  auto m = machine::build_from_args(args, error);
  ASSERT_NE(m, nullptr) << error;
  std::string out = tm.dir() + "/child.err";
  std::string child = "ZURAR_LOCK_CHILD_IMAGE='" + path + "' '" + self() +
                      "' --gtest_also_run_disabled_tests --gtest_filter=ImageLockChild.DISABLED_OpenTheImage"
                      " >/dev/null 2>'" + out + "'";
  EXPECT_EQ(run(child), 1);
  FILE* f = std::fopen(out.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[1024] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  std::fclose(f);
  EXPECT_EQ(std::string(line), path + ": the image is in use by another program\n");
  m.reset();
  EXPECT_EQ(run(child), 0);
}

TEST_F(ImageLock, ImageHeldByAnotherProgramIsRefused) {
  std::string path = tm.make_image("other.img", 64 * 512);
  std::string ready = tm.dir() + "/ready";
  std::string pid_file = tm.dir() + "/holder.pid";
  // Another program holds the lock until it is ended.
  std::string holder = "flock --exclusive '" + path + "' sh -c 'touch \"" + ready + "\"; exec sleep 30' & echo $! > '" +
                       pid_file + "'";
  ASSERT_EQ(run(holder), 0);
  // The holder has the lock once it has touched `ready`.
  bool holding = false;
  for (int i = 0; i < 1000 && !holding; ++i) {
    holding = ::access(ready.c_str(), F_OK) == 0;
    if (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(holding) << "the lock holder never started";
  std::string error;
  std::vector<std::string> args = {path};
  EXPECT_EQ(machine::build_from_args(args, error), nullptr);
  EXPECT_EQ(error, path + ": the image is in use by another program");
  EXPECT_EQ(run("pkill -P $(cat '" + pid_file + "')"), 0);  // ends the holder's sleep, and so the holder
}

}  // namespace
