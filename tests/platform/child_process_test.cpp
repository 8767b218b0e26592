// A helper program run to its end: exactly the environment it is given,
// the descriptor it is handed, its words and status, and a limit it cannot
// outlast.
#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace std::chrono_literals;

plat::ChildRun Child(std::vector<std::string> argv, std::vector<std::string> env = {}) {
  argv[0] = plat::find_program(argv[0]);
  plat::ChildRun run;
  run.argv = std::move(argv);
  run.env = std::move(env);
  run.limit = 10s;
  return run;
}

TEST(ChildProcess, TheChildSeesOnlyTheEnvironmentItIsGiven) {
  ::setenv("ZURAR_TEST_LEAK", "1", 1);
  const plat::ChildResult r = plat::run_child(Child({"env"}, {"A=1", "B=two"}));
  ::unsetenv("ZURAR_TEST_LEAK");
  EXPECT_EQ(r.end, plat::ChildEnd::exited);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "A=1\nB=two\n");
}

TEST(ChildProcess, StatusAndBothOutputsAreKept) {
  const plat::ChildResult r = plat::run_child(
      Child({"sh", "-c", "echo out; echo err >&2; exit 3"}, {"PATH=/usr/bin:/bin"}));
  EXPECT_EQ(r.end, plat::ChildEnd::exited);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.output, "out\nerr\n");
}

TEST(ChildProcess, TheHandedDescriptorIsOpenAsDevFd) {
  const int fd = ::memfd_create("child-test", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "held", 4), 4);
  plat::ChildRun run = Child({"cat", "/dev/fd/" + std::to_string(fd)});
  run.pass_fd = fd;
  EXPECT_EQ(plat::run_child(run).output, "held");
  // Without it handed over, the child has no such descriptor.
  run.pass_fd = -1;
  const plat::ChildResult closed = plat::run_child(run);
  EXPECT_NE(closed.status, 0);
  ::close(fd);
}

TEST(ChildProcess, AChildPastItsLimitIsStopped) {
  plat::ChildRun run = Child({"sleep", "30"});
  run.limit = 200ms;
  const auto start = std::chrono::steady_clock::now();
  const plat::ChildResult r = plat::run_child(run);
  EXPECT_EQ(r.end, plat::ChildEnd::out_of_time);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // A child that closes its output and lives on is stopped all the same.
  run = Child({"sh", "-c", "exec >/dev/null 2>&1; sleep 30"}, {"PATH=/usr/bin:/bin"});
  run.limit = 200ms;
  EXPECT_EQ(plat::run_child(run).end, plat::ChildEnd::out_of_time);
}

TEST(ChildProcess, AProgramThatIsNotThereDoesNotStart) {
  EXPECT_EQ(plat::find_program("zurar-no-such-program"), "");
  plat::ChildRun run;
  run.argv = {"/nonexistent/program"};
  EXPECT_EQ(plat::run_child(run).end, plat::ChildEnd::not_started);
}

// A program is found only as an executable file in an absolute folder of
// PATH: an empty or relative entry would run whatever the current folder
// (an image's folder, say) holds under that name, and a folder of that
// name is not a program.
TEST(ChildProcess, FindsOnlyExecutableFilesInAbsoluteFolders) {
  char base[] = "/tmp/zurar-find-XXXXXX";
  ASSERT_NE(::mkdtemp(base), nullptr);
  const std::string dir = base;
  const std::string tool = dir + "/bin/zurar-tool";
  ASSERT_EQ(::mkdir((dir + "/bin").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir + "/dirs").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir + "/dirs/zurar-tool").c_str(), 0755), 0);
  FILE* f = std::fopen(tool.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
  const char* saved = std::getenv("PATH");
  const std::string old = saved ? saved : "";
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir((dir + "/bin").c_str()), 0);
  struct Case {
    std::string path;
    std::string found;
  };
  const Case cases[] = {
      {"", ""},                               // the current folder, by an empty PATH
      {":" + dir + "/dirs", ""},              // an empty entry, then a folder's folder
      {".:bin", ""},                          // relative entries
      {dir + "/dirs:" + dir + "/bin", tool},  // past the folder, to the file
  };
  for (const Case& c : cases) {
    ::setenv("PATH", c.path.c_str(), 1);
    EXPECT_EQ(plat::find_program("zurar-tool"), c.found) << "PATH=" << c.path;
  }
  ::setenv("PATH", old.c_str(), 1);
  ASSERT_EQ(::chdir(cwd), 0);
  std::remove(tool.c_str());
  ::rmdir((dir + "/dirs/zurar-tool").c_str());
  ::rmdir((dir + "/dirs").c_str());
  ::rmdir((dir + "/bin").c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
