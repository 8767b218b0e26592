// The undo journal of a run on an image and the undo from it: which blocks
// come back, which do not, what is refused, and what a killed run leaves.
#include "image/undo_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "image/disk_image.h"
#include "image/undo.h"
#include "platform/crc32.h"
#include "support/documented_limits.h"
#include "support/files.h"
#include "support/run_process.h"

extern char** environ;

namespace {

using image::Block;
using image::DiskImage;
namespace fs = std::filesystem;

constexpr uint64_t kBlocks = 3000;

// A block of random bytes (never all zero), different for each number.
Block Random(uint64_t seed) {
  std::mt19937_64 rng(seed * 7919 + 1);
  Block b;
  for (auto& x : b) x = static_cast<uint8_t>(rng() | 1);
  return b;
}

// The run of the tests below that ends by a kill or under a file size limit
// is this program started again (fork alone does not mix with the thread
// sanitizer once threads have run). Disabled in ordinary runs; it reads its
// part from the environment: the image, the undo folder, the writes as
// "lba:seed,...", how to end ("kill" or "exit") and an optional file size
// limit. Under the limit, a refused write whose journal says why is success.
TEST(UndoJournalChild, DISABLED_Run) {
  const auto env = [](const char* name) -> std::string {
    const char* v = std::getenv(name);
    return v ? v : "";
  };
  const std::string limit = env("ZURAR_UNDO_CHILD_FSIZE");
  if (!limit.empty()) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlim_t bytes = std::stoul(limit);
    struct rlimit l {
      bytes, bytes
    };
    ::setrlimit(RLIMIT_FSIZE, &l);
  }
  DiskImage::Options o;
  o.undo_folder = env("ZURAR_UNDO_CHILD_FOLDER");
  std::string error;
  auto img = DiskImage::open(env("ZURAR_UNDO_CHILD_IMAGE"), o, error);
  if (!img) std::_Exit(4);
  std::istringstream writes(env("ZURAR_UNDO_CHILD_WRITES"));
  for (std::string w; std::getline(writes, w, ',');) {
    const size_t colon = w.find(':');
    if (!img->write(std::stoull(w.substr(0, colon)), Random(std::stoull(w.substr(colon + 1))))) {
      if (!limit.empty())
        std::_Exit(img->journal_error().find("cannot write") != std::string::npos ? 0 : 2);
      std::_Exit(3);
    }
  }
  if (!limit.empty()) std::_Exit(1);
  if (env("ZURAR_UNDO_CHILD_END") == "kill") ::raise(SIGKILL);
  img.reset();
  std::_Exit(0);
}

class UndoJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image = dir.file("disk.img");
    undo = dir.file("state/zurar/undo");
    // Data here and there, holes (zeros) elsewhere.
    std::ofstream(image).close();
    fs::resize_file(image, kBlocks * 512);
    for (uint64_t lba : std::vector<uint64_t>{0, 1, 5, 6, 1022, 1023, 1024, 2500, kBlocks - 1})
      Put(lba, Random(lba));
  }

  void Put(uint64_t lba, const Block& b) {
    int fd = ::open(image.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(::pwrite(fd, b.data(), b.size(), static_cast<off_t>(lba * 512)), 512);
    ::close(fd);
  }
  std::string Bytes() const { return ztest::read_file(image); }

  std::unique_ptr<DiskImage> Open() {
    DiskImage::Options o;
    o.undo_folder = undo;
    std::string error;
    auto img = DiskImage::open(image, o, error);
    EXPECT_NE(img, nullptr) << error;
    return img;
  }

  std::string Folder() const {
    return image::image_journal_folder(undo, image::image_real_path(image));
  }

  image::undo_file::Contents Newest() {
    auto file = image::newest_undoable_run(Folder());
    EXPECT_TRUE(file.has_value());
    std::string error;
    auto c = image::undo_file::read(file.value_or(""), error);
    EXPECT_TRUE(c.has_value()) << error;
    return c.value_or(image::undo_file::Contents{});
  }

  // Plans the undo of the newest run and, when `force` or nothing conflicts,
  // applies it and marks the run undone.
  image::UndoPlan Undo(bool force = false) {
    auto img = DiskImage::open(image, {}, error_);
    EXPECT_NE(img, nullptr) << error_;
    auto file = image::newest_undoable_run(Folder());
    if (!file) {
      ADD_FAILURE() << "no run to undo";
      return {};
    }
    auto run = Newest();
    image::UndoPlan plan;
    EXPECT_TRUE(image::plan_undo(*img, run, plan, error_)) << error_;
    if (plan.conflicts() && !force) return plan;
    std::vector<uint64_t> blocks = plan.restore;
    if (force) {
      blocks.insert(blocks.end(), plan.changed.begin(), plan.changed.end());
      blocks.insert(blocks.end(), plan.unrecorded.begin(), plan.unrecorded.end());
    }
    EXPECT_TRUE(image::apply_undo(*img, run, blocks, error_)) << error_;
    EXPECT_TRUE(image::mark_undone(*file, error_)) << error_;
    return plan;
  }

  size_t Runs() const {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Folder(), ec)) n += e.is_regular_file();
    return n;
  }

  // Runs the child above; its wait status.
  int Child(const std::vector<std::pair<uint64_t, uint64_t>>& writes, const std::string& end,
            const std::string& fsize = "") {
    std::string list;
    for (auto [lba, seed] : writes)
      list += (list.empty() ? "" : ",") + std::to_string(lba) + ":" + std::to_string(seed);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.push_back(*e);
    env_text.push_back("ZURAR_UNDO_CHILD_IMAGE=" + image);
    env_text.push_back("ZURAR_UNDO_CHILD_FOLDER=" + undo);
    env_text.push_back("ZURAR_UNDO_CHILD_WRITES=" + list);
    env_text.push_back("ZURAR_UNDO_CHILD_END=" + end);
    env_text.push_back("ZURAR_UNDO_CHILD_FSIZE=" + fsize);
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string a1 = "--gtest_also_run_disabled_tests",
                a2 = "--gtest_filter=UndoJournalChild.DISABLED_Run";
    char* argv[] = {self.data(), a1.data(), a2.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int status = -1;
    if (::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()) == 0)
      ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return status;
  }

  ztest::TempDir dir;
  std::string image, undo, error_;
};

TEST(Crc32, StandardCheckValue) {
  const char* text = "123456789";
  EXPECT_EQ(plat::crc32({reinterpret_cast<const uint8_t*>(text), 9}), 0xCBF43926u);
}

struct Journey {
  const char* name;
  std::vector<uint64_t> writes;  // in order; a number twice is a block rewritten
};

// Blocks with data and holes, within one extent, across extents, at the
// image's end, rewritten: the undo gives back the image byte for byte and
// puts back just the blocks written.
TEST_F(UndoJournalTest, UndoGivesBackTheImageByteForByte) {
  const Journey journeys[] = {
      {"block 0 alone", {0}},
      {"block 0 written twice", {0, 0}},
      {"a hole and data in one extent", {5, 7, 6, 900}},
      {"across extents", {1000, 1023, 1024, 2047, 2048, 2500}},
      {"the last block", {kBlocks - 1, kBlocks - 2}},
      {"a format's run after block 0", {0, 945, 946, 947, 945, 1100, 0}},
      {"a format's run before block 0", {1100, 1101, 2500, 1100, 0, 1}},
  };
  for (const Journey& j : journeys) {
    SCOPED_TRACE(j.name);
    SetUp();
    const std::string before = Bytes();
    {
      auto img = Open();
      for (size_t i = 0; i < j.writes.size(); ++i)
        ASSERT_TRUE(img->write(j.writes[i], Random(1000 + i)));
    }
    ASSERT_TRUE(Bytes() != before);
    image::UndoPlan plan = Undo();
    EXPECT_FALSE(plan.conflicts());
    std::set<uint64_t> written(j.writes.begin(), j.writes.end());
    EXPECT_EQ(std::set<uint64_t>(plan.restore.begin(), plan.restore.end()), written);
    EXPECT_TRUE(Bytes() == before) << "the image differs from before the run";
    fs::remove_all(dir.file("state"));
  }
}

// Every run ends by writing the table: block 0's old contents go out with
// the first extent, so that its write adds no record (and no flush).
TEST_F(UndoJournalTest, BlockZeroIsSavedWithTheFirstExtent) {
  const std::string before = Bytes();
  auto img = Open();
  ASSERT_TRUE(img->write(2000, Random(1)));
  auto saved = [&] {
    std::set<uint64_t> lbas;
    for (const auto& b : Newest().saved) lbas.insert(b.lba);
    return lbas;
  };
  EXPECT_TRUE(saved().contains(0));
  EXPECT_TRUE(saved().contains(2000));
  const auto file = image::newest_undoable_run(Folder());
  ASSERT_TRUE(file.has_value());
  const auto size = fs::file_size(*file);
  ASSERT_TRUE(img->write(0, Random(2)));
  EXPECT_EQ(fs::file_size(*file), size) << "block 0's write added a record";
  img.reset();
  image::UndoPlan plan = Undo();
  EXPECT_EQ(plan.restore, (std::vector<uint64_t>{0, 2000}));
  EXPECT_TRUE(Bytes() == before) << "the image differs from before the run";
}

// Blocks saved ahead with a written one but never written are not the run's:
// a change made to them afterwards stays, and is no conflict.
TEST_F(UndoJournalTest, BlocksSavedAheadButNotWrittenAreLeftAlone) {
  {
    auto img = Open();
    ASSERT_TRUE(img->write(5, Random(77)));
  }
  Put(6, Random(88));  // inside the run's extent, after the run
  Put(9, Random(99));
  image::UndoPlan plan = Undo();
  EXPECT_FALSE(plan.conflicts());
  EXPECT_EQ(plan.restore, std::vector<uint64_t>{5});
  auto img = DiskImage::open(image, {}, error_);
  Block b;
  ASSERT_TRUE(img->read(6, b));
  EXPECT_EQ(b, Random(88));
  ASSERT_TRUE(img->read(5, b));
  EXPECT_EQ(b, Random(5));
}

TEST_F(UndoJournalTest, BlockChangedSinceIsRefusedUntilForced) {
  const std::string before = Bytes();
  {
    auto img = Open();
    ASSERT_TRUE(img->write(0, Random(10)));
    ASSERT_TRUE(img->write(1, Random(11)));
  }
  Put(0, Random(12));  // another tool's table
  const std::string changed = Bytes();
  image::UndoPlan plan = Undo();
  EXPECT_EQ(plan.changed, std::vector<uint64_t>{0});
  EXPECT_EQ(plan.restore, std::vector<uint64_t>{1});
  EXPECT_TRUE(Bytes() == changed);  // nothing put back
  EXPECT_EQ(Runs(), 1u);
  EXPECT_TRUE(image::newest_undoable_run(Folder()).has_value());  // still to undo
  Undo(/*force=*/true);
  EXPECT_TRUE(Bytes() == before) << "the image differs from before the run";
}

// A run killed (SIGKILL) after some of its writes: no end record, and the
// undo still puts back exactly what it wrote, from the slots that were
// stores into mapped pages when the process died.
TEST_F(UndoJournalTest, KilledRunIsUndoneExactly) {
  const std::vector<uint64_t> writes{0, 945, 946, 2047, 2048, 945, 0, 1500};
  for (size_t killed_after : {size_t{1}, size_t{3}, size_t{6}, writes.size()}) {
    SCOPED_TRACE(killed_after);
    SetUp();
    const std::string before = Bytes();
    std::vector<std::pair<uint64_t, uint64_t>> done;
    for (size_t i = 0; i < killed_after; ++i) done.push_back({writes[i], 500 + i});
    const int status = Child(done, "kill");
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_FALSE(Newest().ended);
    image::UndoPlan plan = Undo();
    EXPECT_FALSE(plan.conflicts());
    EXPECT_TRUE(Bytes() == before) << "the image differs from before the run";
    fs::remove_all(dir.file("state"));
  }
}

// A block saved ahead and changed afterwards: in a run that ended it is not
// the run's; in a run that did not end it may be a write whose checksum was
// lost with the power, so the undo asks for --force.
TEST_F(UndoJournalTest, UnrecordedChangeAfterAnUnfinishedRunNeedsForce) {
  for (bool ended : {true, false}) {
    SCOPED_TRACE(ended);
    SetUp();
    const int status = Child({{5, 55}}, ended ? "exit" : "kill");
    ASSERT_TRUE(ended ? WIFEXITED(status) && WEXITSTATUS(status) == 0 : WIFSIGNALED(status))
        << status;
    Put(7, Random(70));
    image::UndoPlan plan = Undo();
    if (ended) {
      EXPECT_FALSE(plan.conflicts());
    } else {
      EXPECT_EQ(plan.unrecorded, std::vector<uint64_t>{7});
      Undo(/*force=*/true);
      auto img = DiskImage::open(image, {}, error_);
      Block b;
      ASSERT_TRUE(img->read(7, b));
      EXPECT_EQ(b, Block{});  // a hole before the run
    }
    fs::remove_all(dir.file("state"));
  }
}

// The tail of a journal cut short (a run stopped while it saved an extent,
// before any block of it was written) is ignored; the extents before it count.
TEST_F(UndoJournalTest, CutShortTailIsIgnored) {
  {
    auto img = Open();
    ASSERT_TRUE(img->write(0, Random(1)));
    ASSERT_TRUE(img->write(2500, Random(2)));
  }
  auto file = *image::newest_undoable_run(Folder());
  const auto full = fs::file_size(file);
  for (uintmax_t cut : {full - 8, full - 600, full - 5000}) {
    fs::resize_file(file, cut);
    std::string error;
    auto c = image::undo_file::read(file, error);
    ASSERT_TRUE(c.has_value()) << error;
    EXPECT_FALSE(c->ended);
    bool has0 = false, has2500 = false;
    for (const auto& b : c->saved) {
      has0 |= b.lba == 0 && b.written();
      has2500 |= b.lba == 2500;
    }
    EXPECT_TRUE(has0) << cut;
    EXPECT_EQ(has2500, cut == full - 8) << cut;
  }
  // Not a journal at all.
  std::ofstream(file, std::ios::trunc) << "hello";
  std::string error;
  EXPECT_FALSE(image::undo_file::read(file, error).has_value());
  EXPECT_NE(error.find("not an undo journal"), std::string::npos) << error;
}

// Twelve runs: the last ten are kept, and undoing them one after another
// walks back to the image as the third run found it.
TEST_F(UndoJournalTest, KeepsTheLastTenRunsAndWalksBackThroughThem) {
  std::vector<std::string> states;
  for (int run = 0; run < 12; ++run) {
    states.push_back(Bytes());
    auto img = Open();
    ASSERT_TRUE(img->write(0, Random(3000 + run)));
    ASSERT_TRUE(img->write(10 + run, Random(4000 + run)));
  }
  EXPECT_EQ(Runs(), ztest::documented::kUndoRunsKept);
  for (int run = 11; run >= 2; --run) {
    Undo();
    EXPECT_TRUE(Bytes() == states[run]) << "after undoing run " << run;
  }
  EXPECT_FALSE(image::newest_undoable_run(Folder()).has_value());
  EXPECT_EQ(Runs(), ztest::documented::kUndoRunsKept);  // undone runs stay among the kept
}

// Writes as (block, seed); seed 0 writes back what the block held before
// the run.
struct NoChangeCase {
  const char* name;
  std::vector<std::pair<uint64_t, uint64_t>> writes;
  std::vector<uint64_t> changed;  // blocks the run leaves changed: its journal puts them back
};

// Only a run that changes the image leaves a journal. A block written with
// what it holds is not even written (the image keeps its modification time);
// a block changed and changed back is no change at the run's end.
TEST_F(UndoJournalTest, OnlyARunThatChangesTheImageLeavesAJournal) {
  const NoChangeCase cases[] = {
      {"block 0 written with what it holds", {{0, 0}}, {}},
      {"a hole written with zeros", {{7, 0}, {2000, 0}}, {}},
      {"block 0 changed and changed back", {{0, 11}, {0, 0}}, {}},
      {"a hole changed and changed back twice", {{7, 11}, {7, 0}, {7, 12}, {7, 0}}, {}},
      {"one of two blocks changed back", {{5, 11}, {6, 12}, {5, 0}}, {6}},
      {"changed back, then changed again", {{0, 11}, {0, 0}, {0, 13}}, {0}},
  };
  for (const NoChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const std::string before = Bytes();
    const timespec old_times[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01
    ASSERT_EQ(::utimensat(AT_FDCWD, image.c_str(), old_times, 0), 0);
    {
      auto img = Open();
      for (auto [lba, seed] : c.writes) {
        Block b{};
        if (seed == 0)
          std::memcpy(b.data(), before.data() + lba * 512, 512);
        else
          b = Random(seed);
        ASSERT_TRUE(img->write(lba, b));
      }
    }
    struct stat st {};
    ASSERT_EQ(::stat(image.c_str(), &st), 0);
    const bool any_write =
        std::any_of(c.writes.begin(), c.writes.end(), [](auto w) { return w.second != 0; });
    EXPECT_EQ(st.st_mtim.tv_sec == old_times[1].tv_sec, !any_write)
        << "the image was written, or not written, against expectation";
    if (c.changed.empty()) {
      EXPECT_EQ(Runs(), 0u);
      EXPECT_FALSE(fs::exists(Folder())) << "a run that leaves no journal left its folder";
      EXPECT_TRUE(Bytes() == before);
    } else {
      ASSERT_EQ(Runs(), 1u);
      image::UndoPlan plan = Undo();
      EXPECT_EQ(plan.restore, c.changed);
      EXPECT_TRUE(Bytes() == before);
    }
    fs::remove_all(dir.file("state"));
  }
}

// Ten runs that changed the image are kept; runs that changed something and
// changed it back afterwards push none of them out.
TEST_F(UndoJournalTest, RunsThatChangeNothingPushNoRunOut) {
  std::vector<std::string> states;
  for (int run = 0; run < 10; ++run) {
    states.push_back(Bytes());
    auto img = Open();
    ASSERT_TRUE(img->write(10 + run, Random(4000 + run)));
  }
  for (int run = 0; run < 3; ++run) {
    const std::string now = Bytes();
    Block b0;
    std::memcpy(b0.data(), now.data(), 512);
    auto img = Open();
    ASSERT_TRUE(img->write(0, Random(5000 + run)));
    ASSERT_TRUE(img->write(0, b0));
  }
  EXPECT_EQ(Runs(), ztest::documented::kUndoRunsKept);
  for (int run = 9; run >= 0; --run) {
    Undo();
    EXPECT_TRUE(Bytes() == states[run]) << "after undoing run " << run;
  }
}

TEST_F(UndoJournalTest, RunThatWritesNothingLeavesNoJournal) {
  {
    auto img = Open();
    Block b;
    ASSERT_TRUE(img->read(0, b));
  }
  EXPECT_EQ(Runs(), 0u);
}

// When the journal cannot be written (here: a file size limit lets its
// header through but not the first extent), the block is not written either.
TEST_F(UndoJournalTest, NoWriteWithoutItsJournal) {
  const std::string before = Bytes();
  const int status = Child({{0, 1}}, "exit", "8192");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(Bytes() == before) << "the image changed without its journal";
}

TEST_F(UndoJournalTest, UnusableUndoFolderIsANoticeNotAFailure) {
  std::ofstream(dir.file("file")) << "x";
  DiskImage::Options o;
  o.undo_folder = dir.file("file") + "/undo";
  std::string error;
  auto img = DiskImage::open(image, o, error);
  ASSERT_NE(img, nullptr) << error;
  EXPECT_EQ(img->journal(), nullptr);
  ASSERT_EQ(img->notices().size(), 1u);
  EXPECT_NE(img->notices()[0].find("cannot be undone"), std::string::npos) << img->notices()[0];
  EXPECT_TRUE(img->write(0, Random(1)));
}

}  // namespace
