// A complete image from one layout file, through the real binary: the
// README's folder, label and active partition applied to a raw and a qcow2
// image, read back by mtools, fsck.fat, blkid and sfdisk; a second apply
// writes nothing; --undo gives the image back; each bad input is refused
// with its line, and no image is changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "acceptance/disk_tools.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/run_process.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uint64_t kGiB = 1024ull * 1024 * 1024;
// Cylinder 0 gives up its first 63 blocks, so slot 0 starts at block 63 and not at 0. A cylinder
// here is 945 blocks: 1024 cylinders are 967680 blocks, less 63 leaves the 967617 of kDosBlocks.
constexpr uint64_t kDosStart = 63;  // blocks
constexpr uint64_t kDosBlocks = 967617;
constexpr int64_t kFileDate = 762523200;    // 1994-03-01 12:00 UTC
constexpr int64_t kFolderDate = 762597000;  // 1994-03-02 08:30 UTC

// 2219 cylinders of 945 blocks are 2096955 blocks, which fit the 2097152 blocks of a 1 GiB image
// with 197 to spare. The files= folder is named relative to the layout: SetUp puts both in the
// same temporary directory, and no working directory is passed to the binary.
const char kLayout[] =
    "family=480 cylinders=2219\n"
    "slot=0 type=DOS start=0 end=1023 active=yes format=FAT16 label=DOSDISK files=dosfiles\n"
    "slot=1 type=ZIDAZUR start=1024 end=2218 format=FAT16\n";

struct HostFile {
  const char* path;  // below dosfiles/
  std::string bytes;
};

// Each test gets its own temporary directory with the host folder, the layout, the images and
// zurar's state in it. Blank makes an image, Zurar changes it, Raw turns it into something the
// disk tools can read, and Digest and Journals show whether anything was written.
class VolumeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The mix matters: names that fit 8.3, long names with blanks, a file in a subfolder and one
    // under a long folder name. DATA.BIN is 300 * 1024 = 307200 bytes, the size CheckDosVolume
    // looks for in mdir's listing. Adding or removing an entry here also changes the count it
    // expects from fsck.fat.
    files = {{"AUTOEXEC.BAT", "@echo off\r\npath c:\\\r\n"},
             {"CONFIG.SYS", "FILES=30\r\n"},
             {"Read me first.txt", "a long name with blanks\n"},
             {"GAMES/DATA.BIN", ztest::pattern(42, 300 * 1024)},
             {"Long Folder/notes.txt", "in a folder with a long name\n"}};
    for (const HostFile& f : files) {
      const fs::path p = dir.path() / "dosfiles" / f.path;
      fs::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary) << f.bytes;
      Date(p, kFileDate);
    }
    // Folders are dated only after every file is written, because creating a file in a folder sets
    // that folder's modification time to now.
    Date(dir.path() / "dosfiles" / "GAMES", kFolderDate);
    Date(dir.path() / "dosfiles" / "Long Folder", kFolderDate);
    layout = dir.write("lab.layout", kLayout);
  }
  static void Date(const fs::path& p, int64_t seconds) {
    // Access time first, then modification time; both get the same value. The ASSERT below returns
    // from Date alone, so a failure is recorded but SetUp goes on.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
  }
  ztest::ProcessResult Zurar(const std::vector<std::string>& args) {
    // XDG_STATE_HOME keeps the undo journals inside the test's directory, where Journals counts
    // them, and away from those of the user running the tests.
    return ztest::run_process(ZURAR_BINARY, args,
                              {.env = {"XDG_STATE_HOME=" + dir.file("state")}, .limit = 120s});
  }
  // argv[0] is the program and the rest its arguments, so argv must not be empty.
  static ztest::ProcessResult Tool(const std::vector<std::string>& argv) {
    return ztest::run_process(argv[0], {argv.begin() + 1, argv.end()},
                              {.env = {"MTOOLS_SKIP_CHECK=1"}, .limit = 60s});
  }
  std::string Blank(const std::string& name, bool qcow2) {
    const std::string path = dir.file(name);
    if (qcow2) {
      EXPECT_EQ(Tool({"qemu-img", "create", "-q", "-f", "qcow2", path, "1G"}).status, 0);
    } else {
      std::ofstream(path, std::ios::binary).close();
      fs::resize_file(path, kGiB);
    }
    return path;
  }
  // The image's disk as raw bytes: a container converted by qemu-img.
  std::string Raw(const std::string& image, bool qcow2) {
    if (!qcow2) return image;
    const std::string raw = image + ".raw";
    EXPECT_EQ(Tool({"qemu-img", "convert", "-O", "raw", image, raw}).status, 0);
    return raw;
  }
  // The image's bytes as md5sum sums them (images of 1 GiB stay on disk).
  static std::string Digest(const std::string& path) {
    const ztest::ProcessResult r = ztest::run_process("md5sum", {path});
    EXPECT_EQ(r.status, 0) << r.err;
    // An MD5 sum is 32 hex digits; the file name that md5sum prints after it is cut off, so sums
    // of differently named files compare equal.
    return r.out.substr(0, 32);
  }
  // Counts every entry below the undo directory, subdirectories included, so the number is good
  // for comparing with an earlier one or with zero, not as a count of journals. Before the first
  // journal the directory may not exist, and iterating over it would throw.
  size_t Journals() const {
    const fs::path undo = dir.path() / "state" / "zurar" / "undo";
    if (!fs::exists(undo)) return 0;
    return static_cast<size_t>(std::distance(fs::recursive_directory_iterator(undo), {}));
  }

  ztest::TempDir dir;
  std::vector<HostFile> files;
  std::string layout;
};

// What the tools say of the DOS volume of a raw disk; empty when all is well.
std::string CheckDosVolume(const std::string& raw, const std::vector<HostFile>& files,
                           const std::string& work) {
  std::string problems;
  // mtools takes a byte offset after "@@": 63 * 512 = 32256, where the DOS volume begins inside
  // the disk.
  const std::string at = raw + "@@" + std::to_string(kDosStart * 512);
  for (const HostFile& f : files) {
    const std::string back = work + "/back.bin";
    // Without this, an mcopy that wrote nothing could leave the previous file's bytes to be
    // compared.
    fs::remove(back);
    const ztest::ProcessResult r =
        ztest::run_process("mcopy", {"-n", "-i", at, std::string("::") + f.path, back},
                           {.env = {"MTOOLS_SKIP_CHECK=1"}, .limit = 60s, .merge_output = true});
    if (r.status != 0 || ztest::read_file(back) != f.bytes)
      problems += std::string(f.path) + ": not read back byte for byte: " + r.out + "\n";
  }
  const std::string volume = work + "/dos.img";
  // fsck.fat and blkid get the volume as a file of its own, since it starts in the middle of the
  // disk. skip=63 is kDosStart written out; the two must change together.
  ztest::run_process("dd", {"if=" + raw, "of=" + volume, "bs=512", "skip=63",
                            "count=" + std::to_string(kDosBlocks), "status=none"});
  const ztest::ProcessResult fsck = ztest::run_process("fsck.fat", {"-n", volume});
  // Five files, two folders and the volume label's entry make eight.
  if (fsck.status != 0 || fsck.out.find(" 8 files, ") == std::string::npos)
    problems += "fsck.fat -n: " + fsck.out + fsck.err;
  const ztest::ProcessResult blkid =
      ztest::run_process("blkid", {"-p", "-o", "value", "-s", "LABEL", volume});
  if (blkid.out != "DOSDISK\n") problems += "blkid LABEL: " + blkid.out + blkid.err;
  const ztest::ProcessResult dir = ztest::run_process(
      "mdir", {"-i", at, "::GAMES"}, {.env = {"MTOOLS_SKIP_CHECK=1", "TZ=UTC0"}, .limit = 60s});
  if (dir.out.find("DATA     BIN    307200 1994-03-01  12:00") == std::string::npos ||
      dir.out.find(".            <DIR>     1994-03-02   8:30") == std::string::npos)
    problems += "mdir ::GAMES, dates from the host files:\n" + dir.out;
  return problems;
}

// The raw pass must come first: it stores the digest that the qcow2 pass is compared with. That
// comparison covers the whole disk, so anything in the output that varied from run to run, such as
// a serial number taken from the clock, would fail it.
TEST_F(VolumeFiles, AFolderALabelAndAnActivePartitionOnRawAndQcow2) {
  std::string made_raw;  // the first image's disk, to compare the second with
  for (const bool qcow2 : {false, true}) {
    SCOPED_TRACE(qcow2 ? "qcow2" : "raw");
    const std::string image = Blank(qcow2 ? "disk.qcow2" : "disk.img", qcow2);
    const std::string blank = Digest(Raw(image, qcow2));
    const ztest::ProcessResult applied = Zurar({"--apply", layout, image});
    ASSERT_EQ(applied.status, 0) << applied.out << applied.err;
    EXPECT_NE(applied.out.find("filled slot 0"), std::string::npos) << applied.out;

    const std::string raw = Raw(image, qcow2);
    EXPECT_EQ(CheckDosVolume(raw, files, dir.path().string()), "");
    const ztest::ProcessResult sfdisk = ztest::run_process("sfdisk", {"--dump", raw});
    EXPECT_NE(sfdisk.out.find("size=      967617, type=4, bootable\n"), std::string::npos)
        << sfdisk.out;
    EXPECT_NE(sfdisk.out.find("size=     1129275, type=fe\n"), std::string::npos) << sfdisk.out;
    // The same folder gives the same bytes, on either format.
    if (qcow2)
      EXPECT_EQ(Digest(raw), made_raw);
    else
      made_raw = Digest(raw);

    // A second apply finds it all as the layout says: no write, no journal.
    const std::string once = Digest(image);
    // Compared as before and after, not with zero: the first apply, and in the second pass the raw
    // image's run, may have left entries already.
    const size_t journals = Journals();
    const ztest::ProcessResult again = Zurar({"--apply", layout, image});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("already as the layout says: nothing written"), std::string::npos)
        << again.out;
    // Here the image file itself is summed, not its converted disk, so even a change to the qcow2
    // container alone would show.
    EXPECT_EQ(Digest(image), once);
    EXPECT_EQ(Journals(), journals);

    // The dump keeps the label and the active flag (files are not dumped).
    const ztest::ProcessResult dumped = Zurar({"--dump", image});
    // The newline straight after the label is part of the match, so a files= word at the end of
    // the line would fail it.
    EXPECT_NE(dumped.out.find("slot=0 type=DOS start=0 end=1023 active=yes format=FAT16 "
                              "label=DOSDISK\n"),
              std::string::npos)
        << dumped.out;

    const ztest::ProcessResult undo = Zurar({"--undo", image});
    EXPECT_EQ(undo.status, 0) << undo.err;
    // The disk's contents are compared, not the container: a qcow2 file may keep clusters it
    // allocated even when the disk reads as blank again.
    EXPECT_EQ(Digest(Raw(image, qcow2)), blank) << undo.out;
  }
}

// A dry run says what the files would change and writes nothing; onto an
// image whose volume holds them already it finds nothing to do.
TEST_F(VolumeFiles, ADryRunCopiesNothing) {
  const std::string image = Blank("disk.img", false);
  const std::string blank = Digest(image);
  const ztest::ProcessResult dry = Zurar({"--apply", "--dry-run", layout, image});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.out.find("files and label of slot 0: "), std::string::npos) << dry.out;
  EXPECT_EQ(Journals(), 0u);
  EXPECT_EQ(Digest(image), blank);
}

struct BadInput {
  const char* name;
  std::string line;  // slot 0's line, after its cylinders
  // Fills the folder "bad" beside the layout; it does not exist yet when this is called.
  void (*make)(const fs::path& folder);
  int line_number;
  const char* says;
};

void Nothing(const fs::path&) {}
// Two files on a case-sensitive host, one name on FAT. On a host file system that ignores case the
// second would overwrite the first and there would be no clash.
void TwoCases(const fs::path& f) {
  fs::create_directories(f);
  std::ofstream(f / "readme.txt") << "a";
  std::ofstream(f / "README.TXT") << "b";
}
void LinkLoop(const fs::path& f) {
  fs::create_directories(f / "SUB");
  // The target is relative to SUB, so UP leads back to the folder itself and following it gives
  // SUB/UP/SUB/UP without end.
  fs::create_directory_symlink("..", f / "SUB" / "UP");
}
void NamedPipe(const fs::path& f) {
  fs::create_directories(f);
  // Opening a pipe with no writer to read it blocks, so a copy that did not check the file type
  // would hang until the time limit.
  ASSERT_EQ(::mkfifo((f / "PIPE").c_str(), 0644), 0);
}
void Colon(const fs::path& f) {
  fs::create_directories(f);
  std::ofstream(f / "a:b.txt") << "x";
}
void RootFull(const fs::path& f) {
  fs::create_directories(f);
  // The long names use up the root, not the number of files. A long-name entry holds 13 characters
  // and each file needs a short entry too: the ten names of 13 characters take 2 entries each, the
  // other 190 take 3, so 20 + 570 = 590, over 512.
  for (int i = 0; i < 200; i++) std::ofstream(f / ("file number " + std::to_string(i))) << i;
}
void TooMuch(const fs::path& f) {
  fs::create_directories(f);
  std::ofstream out(f / "BIG.BIN", std::ios::binary);
  out.close();
  fs::resize_file(f / "BIG.BIN", 600ull * 1024 * 1024);  // sparse: the volume holds 472 MiB
}

TEST_F(VolumeFiles, EachBadInputIsRefusedWithItsLineAndNoImageIsChanged) {
  // Each case has one fault only, so that the message checked is the one given: the 12-character
  // label is in upper case, the lower-case one is short enough, and format=none names a folder
  // that exists.
  const BadInput cases[] = {
      {"a missing folder", "format=FAT16 files=missing", Nothing, 2, "files=missing: "},
      {"names one in 8.3 form", "format=FAT16 files=bad", TwoCases, 2,
       "the same name on a FAT volume as"},
      {"a symlink loop", "format=FAT16 files=bad", LinkLoop, 2, "a symbolic link loop"},
      {"a special file", "format=FAT16 files=bad", NamedPipe, 2, "a named pipe"},
      {"a name mtools refuses", "format=FAT16 files=bad", Colon, 2, "a FAT name cannot hold ':'"},
      {"more than the volume holds", "format=FAT16 files=bad", TooMuch, 2,
       "the volume holds 60444"},
      {"more names than the root holds", "format=FAT16 files=bad", RootFull, 2,
       "entries of the root directory, which holds 512"},
      {"a label of 12 characters", "format=FAT16 label=ABCDEFGHIJKL", Nothing, 2,
       "at most 11 characters"},
      {"a label in lower case", "format=FAT16 label=DosDisk", Nothing, 2, "upper case"},
      {"files without a volume", "format=none files=dosfiles", Nothing, 2, "goes with a volume"},
      {"two active entries", "format=FAT16 active=yes", Nothing, 3, "only one entry can be active"},
  };
  const std::string image = Blank("disk.img", false);
  const std::string blank = Digest(image);
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts without the folder. remove_all deletes a symbolic link rather than
    // following it, so the loop left by LinkLoop does no harm.
    fs::remove_all(dir.path() / "bad");
    c.make(dir.path() / "bad");
    std::string line = "slot=0 type=DOS start=0 end=1023 " + c.line;
    if (c.line.find("active=") == std::string::npos) line += " active=no";
    const std::string text = std::string("family=480 cylinders=2219\n") + line +
                             "\nslot=1 type=ZIDAZUR start=1024 end=2218 active=yes\n";
    const std::string bad = dir.write("bad.layout", text);
    // The dry run must refuse with the same words as the real one.
    for (const bool dry : {false, true}) {
      const ztest::ProcessResult r =
          dry ? Zurar({"--apply", "--dry-run", bad, image}) : Zurar({"--apply", bad, image});
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_NE(r.err.find("bad.layout:" + std::to_string(c.line_number) + ": "), std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("; no image was changed"), std::string::npos) << r.err;
    }
    EXPECT_EQ(Digest(image), blank);
  }
  EXPECT_EQ(Journals(), 0u);
}

// What only the image can tell (a volume that holds files already) is found
// on the volume's copy, before the image's first write.
TEST_F(VolumeFiles, AFolderThatDoesNotFitBesideTheFilesThereLeavesTheImage) {
  const std::string image = Blank("disk.img", false);
  const auto folder = [&](const char* name) {
    fs::create_directories(dir.path() / name);
    // Each folder holds one file named after it and filled from its first letter, so the second
    // apply adds second.bin beside first.bin and does not replace it.
    std::ofstream(dir.path() / name / (std::string(name) + ".bin"), std::ios::binary)
        << ztest::pattern(static_cast<uint32_t>(name[0]), 6 * 1024 * 1024);
  };
  const auto layout_of = [&](const char* name) {
    folder(name);
    return dir.write(std::string(name) + ".layout",
                     std::string("family=480 cylinders=2219\n"
                                 "slot=0 type=ZIDAZUR start=0 end=20 format=FAT16 files=") +
                         name + "\n");
  };
  // Cylinders 0 to 20 hold a volume of about 9.6 MiB: one folder fits.
  ASSERT_EQ(Zurar({"--apply", layout_of("first"), image}).status, 0);
  const std::string before = Digest(image);
  const ztest::ProcessResult r = Zurar({"--apply", layout_of("second"), image});
  // Status 5 with the reason on standard output is an image that was not done; a layout refused
  // before any image is looked at gives status 1 and a line on standard error, as in the test of
  // bad inputs.
  EXPECT_EQ(r.status, 5) << r.out << r.err;
  EXPECT_NE(r.out.find("disk.img: not done: " + dir.file("second.layout") + ":2: slot 0: files="),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Disk full"), std::string::npos) << r.out;
  EXPECT_EQ(Digest(image), before);
}

}  // namespace
