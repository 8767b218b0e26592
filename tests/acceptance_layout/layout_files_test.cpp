// Layout files through the real binary: a disk made on the screens, dumped
// and applied to a blank image, comes out byte for byte the same and its
// volumes pass fsck.fat; disks partitioned by sfdisk keep every entry; a
// bad layout touches no image; several images are each one unit; a dry
// run writes nothing; --undo takes an apply back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "acceptance/disk_tools.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/run_process.h"
#include "support/wait_until.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kGiB = 1024 * kMiB;

class LayoutFiles : public ::testing::Test {
 protected:
  ztest::ProcessResult Zurar(const std::vector<std::string>& args) {
    return ztest::run_process(ZURAR_BINARY, args,
                              {.env = {"XDG_STATE_HOME=" + dir.file("state")}, .limit = 120s});
  }
  std::string Blank(const std::string& name, uint64_t bytes) {
    return ztest::make_image(dir.file(name), bytes);
  }
  // The machine arguments of one image on an adapter of the family.
  static std::vector<std::string> On(const std::string& image, int family) {
    if (family == 480) return {image};
    return {"--adapter", "1:350", "--disk", "1:0:" + image};
  }
  static std::string Bytes(const std::string& path) { return ztest::read_file(path); }
  bool Journaled() const { return fs::exists(dir.path() / "state" / "zurar" / "undo"); }

  ztest::TempDir dir;
};

// Keys: a DOS partition of cylinders 0 to `dos_end`, a ZIDAZUR partition
// over the rest (the offered range), both formatted, then out through EXIT?.
std::string MakeOnTheScreens(uint32_t dos_end) {
  std::string clear;
  for (int i = 0; i < 11; ++i) clear += "Del ";
  return "Enter Enter Ins Enter " + clear + "\"0\" Enter " + clear + "\"" +
         std::to_string(dos_end) +
         "\" Enter Enter Ins \"S\" Enter Enter Enter Esc Enter Enter \"y\" Esc Down Enter \"y\" Esc "
         "Esc Esc Esc \"y\"";
}

struct Disk {
  const char* name;
  int family;
  uint64_t bytes;
  uint32_t dos_end;
};

// The README walk-through's disk, and others of both families and sizes.
const Disk kDisks[] = {
    {"readme_1g_480", 480, kGiB, 1023},
    {"small_60_cylinders_480", 480, 945 * 512 * 60, 20},
    {"two_gigabytes_350", 350, 2 * kGiB, 1023},
    {"small_200_cylinders_350", 350, 200 * kMiB, 50},
};

TEST_F(LayoutFiles, DumpThenApplyOnABlankImageGivesTheSameDisk) {
  for (const Disk& d : kDisks) {
    SCOPED_TRACE(d.name);
    const std::string source = Blank(std::string(d.name) + ".img", d.bytes);
    const std::string keys = dir.write("keys", MakeOnTheScreens(d.dos_end));
    std::vector<std::string> run{"--keys", keys, "--screen", dir.file("screen")};
    for (const std::string& a : On(source, d.family)) run.push_back(a);
    ASSERT_EQ(Zurar(run).status, 2);

    std::vector<std::string> dump{"--dump", source};
    if (d.family == 350) dump.insert(dump.end(), {"--family", "350"});
    const ztest::ProcessResult dumped = Zurar(dump);
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    EXPECT_NE(dumped.out.find("family=" + std::to_string(d.family)), std::string::npos)
        << dumped.out;
    const std::string layout = dir.write(std::string(d.name) + ".layout", dumped.out);

    const std::string copy = Blank(std::string(d.name) + "-copy.img", d.bytes);
    const ztest::ProcessResult applied = Zurar({"--apply", layout, copy});
    ASSERT_EQ(applied.status, 0) << applied.out << applied.err;
    EXPECT_EQ(ztest::read_bytes(copy, 0, 512), ztest::read_bytes(source, 0, 512));
    EXPECT_EQ(ztest::compare_from(source, copy, 0), "");
    const ztest::Table table = ztest::read_table(copy);
    ASSERT_EQ(table.entries.size(), 2u) << table.dump;
    for (const ztest::TableEntry& e : table.entries)
      EXPECT_EQ(ztest::check_volume(copy, e.start, e.size, "16", dir.path().string()), "") << e;

    // The dump of the JSON listing is the same layout.
    std::vector<std::string> list{"--list", "--json"};
    for (const std::string& a : On(source, d.family)) list.push_back(a);
    const ztest::ProcessResult json = Zurar(list);
    ASSERT_EQ(json.status, 0) << json.err;
    const std::string from_json = Blank(std::string(d.name) + "-json.img", d.bytes);
    const ztest::ProcessResult applied_json =
        Zurar({"--apply", dir.write("listing.json", json.out), from_json});
    ASSERT_EQ(applied_json.status, 0) << applied_json.out << applied_json.err;
    EXPECT_EQ(ztest::compare_from(source, from_json, 0), "");
  }
}

struct PartitionFields {
  uint32_t start, length;
};

// sfdisk layouts as the foreign-table tests use them.
struct Foreign {
  const char* name;
  const char* script;
  const char* added;  // a layout line that adds a partition in free space
};

// On a disk of 100 MiB (216 cylinders).
const Foreign kForeign[] = {
    {"linux", "label: dos\nstart=2048, size=81920, type=83\n",
     "slot=1 type=ZIDAZUR start=89 end=215 format=FAT16"},
    {"fat32_and_ntfs",
     "label: dos\nstart=2048, size=20480, type=c\nstart=22528, size=40960, type=7\n",
     "slot=2 type=DOS start=70 end=200 format=FAT16"},
    {"extended_with_logicals",
     "label: dos\nstart=2048, size=40960, type=5\nstart=4096, size=10240, type=83\n"
     "start=16384, size=10240, type=83\n",
     "slot=3 type=ZIDAZUR start=50 end=60"},
};

TEST_F(LayoutFiles, ForeignEntriesSurviveTheirOwnDumpAndAnAddedPartition) {
  for (const Foreign& f : kForeign) {
    SCOPED_TRACE(f.name);
    const std::string image = Blank(std::string(f.name) + ".img", 100 * kMiB);
    const std::string script = dir.write("layout.sfdisk", f.script);
    const ztest::ProcessResult made = ztest::run_process(
        "sh", {"-c", "sfdisk -q --no-reread --no-tell-kernel '" + image + "' < '" + script + "'"},
        {.limit = 60s, .merge_output = true});
    ASSERT_EQ(made.status, 0) << made.error << made.out;
    const std::string before = Bytes(image);

    const ztest::ProcessResult dumped = Zurar({"--dump", image});
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    EXPECT_NE(dumped.out.find(" keep"), std::string::npos) << dumped.out;
    const ztest::ProcessResult self = Zurar({"--apply", dir.write("self", dumped.out), image});
    EXPECT_EQ(self.status, 0) << self.out << self.err;
    EXPECT_TRUE(Bytes(image) == before) << "its own layout changed the image\n" << self.out;

    const ztest::ProcessResult added =
        Zurar({"--apply", dir.write("added", dumped.out + f.added + "\n"), image});
    ASSERT_EQ(added.status, 0) << added.out << added.err;
    const std::string after = Bytes(image);
    // Every entry sfdisk wrote, the loader and the signature are as they
    // were; the table gained one entry; the logical partitions' own tables
    // beyond block 0 are untouched too.
    const std::string old0 = before.substr(0, 512), new0 = after.substr(0, 512);
    EXPECT_EQ(new0.substr(0, 446), old0.substr(0, 446));
    EXPECT_EQ(new0.substr(510), old0.substr(510));
    int added_entries = 0;
    uint64_t first = 0, blocks = 0;
    for (int slot = 0; slot < 4; ++slot) {
      const std::string o = old0.substr(446 + 16 * slot, 16), n = new0.substr(446 + 16 * slot, 16);
      if (o[4] != 0) {
        EXPECT_EQ(n, o) << "slot " << slot;
      } else if (n[4] != 0) {
        added_entries++;
        PartitionFields fields;
        std::memcpy(&fields, n.data() + 8, 8);
        first = fields.start;
        blocks = fields.length;
      }
    }
    EXPECT_EQ(added_entries, 1);
    // Nothing outside block 0 and the new partition changed (the logical
    // partitions' tables among them).
    EXPECT_TRUE(after.substr(512, (first - 1) * 512) == before.substr(512, (first - 1) * 512));
    EXPECT_TRUE(after.substr((first + blocks) * 512) == before.substr((first + blocks) * 512));
  }
}

struct BadLayout {
  const char* name;
  std::string text;
  int line;
  const char* says;
};

TEST_F(LayoutFiles, ABadLayoutIsRefusedWithItsLineAndTouchesNoImage) {
  const std::string head = "# made by hand\nfamily=480 cylinders=2219\n";
  const std::string binary(
      "\x7f"
      "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0",
      16);
  const BadLayout cases[] = {
      {"unknown key", head + "slot=0 type=DOS start=0 end=100 size=3\n", 3, "unknown key 'size'"},
      {"overlapping lines",
       head + "slot=0 type=DOS start=0 end=500\nslot=1 type=ZIDAZUR start=500 end=900\n", 4,
       "Overlapping Partitions!"},
      {"DOS past 1023", head + "slot=0 type=DOS start=0 end=1500\n", 3, "1023"},
      {"two DOS lines", head + "slot=0 type=DOS start=0 end=10\nslot=2 type=DOS start=20 end=30\n",
       4, "DOS Partition Already Exists"},
      {"five lines",
       head + "slot=0 type=DOS start=0 end=9\nslot=1 type=ZIDAZUR start=10 end=19\n"
              "slot=2 type=ZIDAZUR start=20 end=29\nslot=3 type=ZIDAZUR start=30 end=39\n"
              "slot=3 type=ZIDAZUR start=40 end=49\n",
       7, "a fifth entry"},
      {"beyond the disk", head + "slot=1 type=ZIDAZUR start=2000 end=2219\n", 3,
       "Invalid Partition Start/End!"},
      {"a type not made here", head + "slot=0 type=0x83 start=0 end=100\n", 3,
       "DOS and ZIDAZUR partitions only"},
      {"empty file", "", 1, "no layout here"},
      {"binary file", binary, 1, "not a layout"},
  };
  // The layout is refused before any image is opened, whatever its size.
  const std::string a = Blank("a.img", kMiB), b = Blank("b.img", kMiB);
  const std::string a0 = Bytes(a), b0 = Bytes(b);
  for (const BadLayout& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.write("bad.layout", c.text);
    for (bool dry : {false, true}) {
      std::vector<std::string> args{"--apply", file, a, b};
      if (dry) args.push_back("--dry-run");
      const ztest::ProcessResult r = Zurar(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(file + ":" + std::to_string(c.line) + ": "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(Bytes(a) == a0 && Bytes(b) == b0);
    EXPECT_FALSE(Journaled());
  }
}

// The same on a disk of 60 cylinders.
const char kSmallTwoVolumes[] =
    "family=480 cylinders=60\n"
    "slot=0 type=DOS start=0 end=20 format=FAT16\n"
    "slot=1 type=ZIDAZUR start=21 end=59 format=FAT16\n";
constexpr uint64_t kSmallBytes = 945 * 512 * 60;

const char kTwoVolumes[] =
    "family=480 cylinders=2219\n"
    "slot=0 type=DOS start=0 end=1023 active=no format=FAT16\n"
    "slot=1 type=ZIDAZUR start=1024 end=2218 active=no format=FAT16\n";

// One image too small, one in use by another program, one with a foreign
// entry in the way, one missing: each is named and left alone, the others
// are done, and the status says that not all were.
TEST_F(LayoutFiles, EachImageIsOneUnit) {
  const std::string layout = dir.write("two.layout", kSmallTwoVolumes);
  const std::string good1 = Blank("good1.img", kSmallBytes),
                    good2 = Blank("good2.img", kSmallBytes);
  const std::string small = Blank("small.img", kSmallBytes / 2),
                    busy = Blank("busy.img", kSmallBytes);
  const std::string foreign = Blank("foreign.img", kSmallBytes);
  const std::string missing = dir.file("missing.img");
  const std::string script =
      dir.write("linux.sfdisk", "label: dos\nstart=2048, size=1000, type=83\n");
  ASSERT_EQ(
      ztest::run_process("sh", {"-c", "sfdisk -q '" + foreign + "' < '" + script + "'"}).status, 0);
  const std::string small0 = Bytes(small), busy0 = Bytes(busy), foreign0 = Bytes(foreign);
  const int fd = ::open(busy.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

  const ztest::ProcessResult r =
      Zurar({"--apply", layout, good1, small, busy, foreign, missing, good2});
  ::close(fd);
  EXPECT_EQ(r.status, 5) << r.out << r.err;
  for (const std::string& image : {small, busy, foreign})
    EXPECT_NE(r.out.find(image + ": not done: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Invalid Partition Start/End!"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Entry written by another program"), std::string::npos) << r.out;
  // --apply takes no --create: a missing image is not one to make.
  EXPECT_NE(r.out.find(missing + ": not done: no such image\n"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_NE(r.out.find("2 of 6 images done"), std::string::npos) << r.out;
  EXPECT_TRUE(Bytes(small) == small0);
  EXPECT_TRUE(Bytes(busy) == busy0);
  EXPECT_TRUE(Bytes(foreign) == foreign0);
  for (const std::string& image : {good1, good2}) {
    const ztest::Table t = ztest::read_table(image);
    ASSERT_EQ(t.entries.size(), 2u) << t.dump;
    EXPECT_EQ(t.entries[0], (ztest::TableEntry{63, 19782, "4"}));
    EXPECT_EQ(t.entries[1], (ztest::TableEntry{19845, 36855, "fe"}));
  }
  // Not a terminal: no progress line.
  EXPECT_EQ(r.err.find("images done"), std::string::npos) << r.err;
}

// An image named twice (by one path, by another, or through a link) is one
// disk: done once, counted once, the repeats said.
TEST_F(LayoutFiles, AnImageNamedTwiceIsDoneOnce) {
  const std::string layout = dir.write("two.layout", kSmallTwoVolumes);
  const std::string image = Blank("one.img", kSmallBytes);
  const std::string other = dir.path().string() + "/./one.img";
  const std::string link = dir.file("link.img");
  fs::create_symlink(image, link);
  const ztest::ProcessResult r = Zurar({"--apply", layout, image, other, link});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (const std::string& again : {other, link})
    EXPECT_NE(r.out.find(again + ": named again (the same image as " + image + "): done once\n"),
              std::string::npos)
        << r.out;
  EXPECT_NE(r.out.find("1 of 1 images done (0 already as it said)"), std::string::npos) << r.out;
  EXPECT_EQ(ztest::read_table(image).entries.size(), 2u);
}

// A read-only image is known to be one before anything is written: it is
// not done (status 5, not a failed write), in a dry run too, and the
// writable one beside it is.
TEST_F(LayoutFiles, AReadOnlyImageIsNotDoneAndLeftAsItWas) {
  const std::string layout = dir.write("two.layout", kSmallTwoVolumes);
  const std::string writable = Blank("writable.img", kSmallBytes);
  const std::string locked = Blank("locked.img", kSmallBytes);
  fs::permissions(writable, fs::perms::all);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir.path(), fs::perms::all);
  const std::string locked0 = Bytes(locked);
  for (const bool dry_run : {true, false}) {
    SCOPED_TRACE(dry_run ? "dry run" : "apply");
    std::vector<std::string> argv = {ZURAR_BINARY, "--apply", layout, locked, writable};
    if (dry_run) argv.push_back("--dry-run");
    // Root may write any file: run as an unprivileged user there.
    if (::geteuid() == 0)
      argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    const ztest::ProcessResult r =
        ztest::run_process(argv[0], {argv.begin() + 1, argv.end()},
                           {.env = {"XDG_STATE_HOME=" + dir.file("state")}, .limit = 120s});
    EXPECT_EQ(r.status, 5) << r.out << r.err;
    EXPECT_NE(r.out.find(locked + ": not done: the image is read-only; it is left as it was"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("1 of 2 images"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
    EXPECT_TRUE(Bytes(locked) == locked0);
  }
  EXPECT_EQ(ztest::read_table(writable).entries.size(), 2u);
}

// Ctrl+C in a long run: every image it changed is said to be done, but for
// the one it was writing to, which is named with the way back.
TEST_F(LayoutFiles, ARunCutOffSaysWhichImagesItChanged) {
  const std::string layout = dir.write("two.layout", kSmallTwoVolumes);
  std::vector<std::string> images;
  for (int i = 0; i < 400; ++i)
    images.push_back(Blank("m" + std::to_string(i) + ".img", kSmallBytes));
  const std::string pid_file = dir.file("pid"), log = dir.file("log");
  std::vector<std::string> argv = {"sh",         "-c",      "echo $$ > \"$0\"; exec \"$@\"",
                                   pid_file,     "env",     "XDG_STATE_HOME=" + dir.file("state"),
                                   ZURAR_BINARY, "--apply", layout};
  argv.insert(argv.end(), images.begin(), images.end());
  ztest::ChildProcess run;
  std::string error;
  ASSERT_TRUE(run.start(argv, log, &error)) << error;
  auto said = [&] { return ztest::read_file(log); };
  auto done_lines = [&] {
    const std::string text = said();
    size_t n = 0;
    for (size_t at = text.find(": done: "); at != std::string::npos;
         at = text.find(": done: ", at + 1))
      ++n;
    return n;
  };
  ASSERT_TRUE(ztest::wait_until([&] { return done_lines() >= 2 || !run.running(); })) << said();
  ASSERT_TRUE(run.running()) << "the run ended before it could be cut off\n" << said();
  ASSERT_EQ(::kill(std::stoi(ztest::read_file(pid_file)), SIGINT), 0);
  ASSERT_TRUE(run.wait_for(ztest::kMustCome));
  EXPECT_TRUE(WIFSIGNALED(run.status()) && WTERMSIG(run.status()) == SIGINT) << run.status();

  const std::string text = said();
  size_t changed = 0;
  for (const std::string& image : images) {
    struct stat st {};
    ASSERT_EQ(::stat(image.c_str(), &st), 0);
    if (st.st_blocks == 0) continue;  // still sparse: not written to
    ++changed;
    if (text.find(image + ": done: ") != std::string::npos) continue;
    const std::string stopped = "zurar: stopped while " + image + " was being changed";
    ASSERT_NE(text.find(stopped), std::string::npos) << image << " changed, not said\n" << text;
    const ztest::ProcessResult undo = Zurar({"--undo", image});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_TRUE(Bytes(image) == std::string(kSmallBytes, '\0'));
  }
  EXPECT_GE(changed, 2u);
  EXPECT_LT(changed, images.size());
}

// The VEXA 350 family counts 1024 cylinders of 2048 blocks on a 1 GiB disk;
// the ZIDAZUR partition made on the 480 family (cylinders of 945 blocks,
// as every entry's) lies past them. Its dump for the 350
// family still shows the entry as it is, and says, in the file and on
// standard error, that its apply refuses it, as it then does.
TEST_F(LayoutFiles, ADumpForTheOtherFamilySaysWhenItsApplyIsRefused) {
  const std::string image = Blank("made480.img", kGiB);
  ASSERT_EQ(Zurar({"--apply", dir.write("two.layout", kTwoVolumes), image}).status, 0);
  const ztest::ProcessResult own = Zurar({"--dump", image});
  ASSERT_EQ(own.status, 0) << own.err;
  EXPECT_EQ(own.out.find("refuses"), std::string::npos) << own.out;
  EXPECT_EQ(own.err, "");

  const ztest::ProcessResult other = Zurar({"--dump", image, "--family", "350"});
  ASSERT_EQ(other.status, 0) << other.err;
  const std::string why =
      "slot 1: Invalid Partition Start/End! (cylinders 1024 to 2218 on a disk of 1024 cylinders, "
      "0 to 1023)";
  EXPECT_NE(other.out.find("\nslot=1 type=ZIDAZUR start=1024 end=2218 active=no format=FAT16\n"
                           "# an apply refuses this layout: " +
                           why + "\n"),
            std::string::npos)
      << other.out;
  EXPECT_EQ(other.err,
            "zurar: " + image + ": this layout cannot be applied as it stands: " + why + "\n");
  const std::string copy = Blank("copy350.img", kGiB);
  const ztest::ProcessResult applied =
      Zurar({"--apply", dir.write("other.layout", other.out), copy});
  EXPECT_EQ(applied.status, 1);
  EXPECT_NE(applied.err.find(why), std::string::npos) << applied.err;
}

// What cannot be printed is said: a listing, a dump or an apply's report
// sent to a full disk ends with the reason on standard error and status 1
// (the apply's image is made all the same).
TEST_F(LayoutFiles, OutputThatCannotBeWrittenIsSaid) {
  const std::string layout = dir.write("two.layout", kSmallTwoVolumes);
  const std::string image = Blank("full.img", kSmallBytes);
  const std::vector<std::vector<std::string>> commands = {
      {"--apply", layout, image}, {"--list", image}, {"--dump", image}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0]);
    std::vector<std::string> args{"-c", "exec \"$0\" \"$@\" >/dev/full", ZURAR_BINARY};
    args.insert(args.end(), command.begin(), command.end());
    const ztest::ProcessResult r = ztest::run_process(
        "/bin/sh", args, {.env = {"XDG_STATE_HOME=" + dir.file("state")}, .limit = 120s});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zurar: standard output: cannot write: No space left on device\n");
  }
  EXPECT_EQ(ztest::read_table(image).entries.size(), 2u);
}

// What the kernel tells of the opens and closes of `path` (inotify): the
// program is seen to open an image for reading only, whatever it writes.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0)
      ok_ = ::inotify_add_watch(fd_, path.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_MODIFY) >=
            0;
  }
  ~OpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }
  // The counts of the events since the watch began.
  struct Seen {
    int closed_after_writing = 0, closed_after_reading = 0, modified = 0;
  };
  Seen seen() const {
    Seen s;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* p = buffer; p < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        s.closed_after_writing += (e->mask & IN_CLOSE_WRITE) != 0;
        s.closed_after_reading += (e->mask & IN_CLOSE_NOWRITE) != 0;
        s.modified += (e->mask & IN_MODIFY) != 0;
        p += sizeof(inotify_event) + e->len;
      }
    }
    return s;
  }

 private:
  int fd_;
  bool ok_ = false;
};

TEST_F(LayoutFiles, ADryRunWritesNothingAndSaysWhatWouldBe) {
  const std::string layout = dir.write("two.layout", kTwoVolumes);
  const std::string image = Blank("dry.img", kGiB);
  const OpenWatch watch(image);
  ASSERT_TRUE(watch.ok());
  const ztest::ProcessResult r = Zurar({"--apply", layout, image, "--dry-run"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Opened to be read only (so with a shared lock, as a read-only image):
  // never for writing.
  const OpenWatch::Seen seen = watch.seen();
  EXPECT_EQ(seen.closed_after_writing, 0) << "the dry run opened the image for writing";
  EXPECT_EQ(seen.modified, 0);
  EXPECT_GE(seen.closed_after_reading, 1) << "the dry run never opened the image";
  // Still sparse: not one block was written.
  struct stat st {};
  ASSERT_EQ(::stat(image.c_str(), &st), 0);
  EXPECT_EQ(st.st_blocks, 0);
  EXPECT_FALSE(Journaled());
  for (const char* text :
       {"table before:", "block 0 has no boot record signature",
        "table after:", "0xFE ZIDAZUR     1024   2218", "volumes that would be formatted:",
        "slot 0: FAT16, 60444 clusters, blocks 63 to 967679", "nothing was written"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
}

TEST_F(LayoutFiles, UndoTakesAnApplyBackAndASecondApplyWritesNothing) {
  const std::string layout = dir.write("two.layout", kSmallTwoVolumes);
  const std::string image = Blank("u.img", kSmallBytes);
  ztest::write_bytes(image, 63 * 512, ztest::pattern(7, 64 * 1024));
  const std::string before = Bytes(image);
  ASSERT_EQ(Zurar({"--apply", layout, image}).status, 0);
  const std::string applied = Bytes(image);
  ASSERT_FALSE(applied == before);
  const ztest::ProcessResult again = Zurar({"--apply", layout, image});
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find("already as the layout says"), std::string::npos) << again.out;
  EXPECT_TRUE(Bytes(image) == applied);

  const ztest::ProcessResult undo = Zurar({"--undo", image});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_TRUE(Bytes(image) == before) << undo.out;
}

}  // namespace
