// The undo folders a run makes for its first journal survive a power cut:
// each folder made is followed by a flush of its parent, before the run
// writes its first block to the image. Read from what the kernel was asked
// (strace), since a power cut cannot be had here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "support/files.h"
#include "support/paths.h"
#include "support/run_process.h"

namespace {

namespace fs = std::filesystem;

TEST(JournalFolders, EachFolderMadeIsFlushedInItsParentBeforeTheFirstWrite) {
  ztest::TempDir dir;
  const std::string image = dir.file("c.img");
  std::ofstream(image).close();
  fs::resize_file(image, 945 * 60 * 512);
  const std::string layout =
      dir.write("one.layout", "family=480 cylinders=60\nslot=0 type=DOS start=0 end=20\n");
  const std::string state = dir.file("state");
  const std::string trace = dir.file("trace");
  const ztest::ProcessResult r =
      ztest::run_process("strace",
                         {"-f", "-qq", "-y", "-e", "trace=mkdir,openat,fsync,pwrite64", "-o", trace,
                          ZURAR_BINARY, "--apply", layout, image},
                         {.env = {"XDG_STATE_HOME=" + state}});
  ASSERT_EQ(r.status, 0) << r.error << r.err << r.out;

  // mkdir("P", ...) = 0 makes P; openat(..., "Q", ...O_DIRECTORY) = N
  // names descriptor N; fsync(N<Q>) flushes Q.
  const std::regex made(R"re(mkdir\("([^"]+)", [0-7]+\)\s+= 0)re");
  const std::regex flushed(R"re(fsync\(\d+<([^>]+)>\)\s+= 0)re");
  const std::regex image_write("pwrite64\\(\\d+<" + image + ">");
  std::set<std::string> waiting;  // parents of folders made, not flushed yet
  int folders = 0;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, made)) {
      waiting.insert(fs::path(m[1].str()).parent_path().string());
      ++folders;
    } else if (std::regex_search(line, m, flushed)) {
      waiting.erase(m[1].str());
    } else if (std::regex_search(line, image_write)) {
      break;
    }
  }
  EXPECT_GE(folders, 4) << "the run made no undo folders: " << state;
  for (const std::string& parent : waiting)
    ADD_FAILURE() << "a folder was made in " << parent
                  << ", which was not flushed before the image's first write";
}

}  // namespace
