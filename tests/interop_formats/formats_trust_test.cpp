// An image is trusted only as far as the user named it: a container header
// found in a file (a guest can write one into its own raw disk) never makes
// zurar open a file the user did not give it, and format=raw takes the file
// as the plain disk it is. A backing chain that loops is refused, naming
// its files, without a process left behind.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "interop_formats/format_tools.h"

namespace {

using namespace ztest::formats;
using ztest::ProcessResult;
using ztest::TempDir;

constexpr uint64_t kBytes = 945 * 512 * 60;
const char kLayout[] =
    "family=480 cylinders=60\n"
    "slot=0 type=DOS start=0 end=20 format=FAT16\n"
    "slot=1 type=ZIDAZUR start=21 end=59 format=FAT16\n";

void make(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"create", "-q"};
  all.insert(all.end(), args.begin(), args.end());
  const ProcessResult r = qemu_img(all);
  ASSERT_EQ(r.status, 0) << r.out;
}

// A raw disk of kBytes whose first bytes are `header`, as a guest may have
// written them.
void raw_disk_starting_with(const std::string& path, const std::string& header) {
  std::string disk(kBytes, '\0');
  disk.replace(0, header.size(), header);
  std::ofstream(path, std::ios::binary) << disk;
}

// The file another file names, with something of its own in it.
void fill_victim(const std::string& path) {
  std::string bytes(kBytes, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 512);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct LookAlike {
  const char* name;
  const char* format;  // what the content looks like
  const char* role;    // what the header makes of the victim
  // Writes `image`: a raw disk whose block 0 names `victim`.
  std::function<void(const TempDir&, const std::string& image, const std::string& victim)> make;
};

const LookAlike kLookAlikes[] = {
    {"qcow2_naming_a_data_file", "qcow2", "data file",
     [](const TempDir& dir, const std::string& image, const std::string& victim) {
       const std::string header = dir.file("header.qcow2");
       make({"-f", "qcow2", "-o", "data_file=" + victim + ",data_file_raw=on", header,
             std::to_string(kBytes)});
       raw_disk_starting_with(image, ztest::read_file(header));
     }},
    {"qcow2_naming_a_backing_file", "qcow2", "backing file",
     [](const TempDir& dir, const std::string& image, const std::string& victim) {
       const std::string header = dir.file("header.qcow2");
       make({"-f", "qcow2", "-b", victim, "-F", "raw", header, std::to_string(kBytes)});
       raw_disk_starting_with(image, ztest::read_file(header));
     }},
    {"vmdk_descriptor_naming_an_extent", "vmdk", "extent",
     [](const TempDir&, const std::string& image, const std::string& victim) {
       raw_disk_starting_with(image,
                              "# Disk DescriptorFile\nversion=1\nCID=12345678\n"
                              "parentCID=ffffffff\ncreateType=\"monolithicFlat\"\n"
                              "RW " +
                                  std::to_string(kBytes / 512) + " FLAT \"" + victim + "\" 0\n");
     }},
    // Two extents in one file: the file is named once.
    {"vmdk_descriptor_naming_a_file_twice", "vmdk", "extent",
     [](const TempDir&, const std::string& image, const std::string& victim) {
       const std::string half = std::to_string(kBytes / 1024);
       raw_disk_starting_with(image,
                              "# Disk DescriptorFile\nversion=1\nCID=12345678\n"
                              "parentCID=ffffffff\ncreateType=\"monolithicFlat\"\n"
                              "RW " +
                                  half + " FLAT \"" + victim +
                                  "\" 0\n"
                                  "RW " +
                                  half + " FLAT \"" + victim + "\" " + half + "\n");
     }},
};

void PrintTo(const LookAlike& c, std::ostream* os) { *os << c.name; }

class LookAlikes : public testing::TestWithParam<LookAlike> {};

TEST_P(LookAlikes, NeverReachTheFileTheyNameAndOpenAsRawWhenNamedRaw) {
  const LookAlike& c = GetParam();
  TempDir dir;
  const std::string image = dir.file("guest.img"), victim = dir.file("victim.bin");
  fill_victim(victim);  // a backing file must be there to be named
  c.make(dir, image, victim);
  ASSERT_FALSE(HasFailure());
  fill_victim(victim);  // the data file's was made anew
  const std::string image_before = ztest::read_file(image),
                    victim_before = ztest::read_file(victim);
  const std::string layout = dir.write("two.layout", kLayout);
  const std::string refusal = "the content is a " + std::string(c.format) +
                              " image that names other files (" + c.role + " " + victim + ")";

  // Found from the content: refused by every mode, naming the file and the ways on.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--list", image}, {"--apply", layout, image}, {"--undo", image}}) {
    const ProcessResult r = zurar(dir, args);
    EXPECT_NE(r.status, 0) << args[0];
    const std::string said = r.out + r.err;
    EXPECT_NE(said.find(refusal), std::string::npos) << args[0] << ": " << said;
    EXPECT_NE(said.find(image + ": "), std::string::npos) << said;
    EXPECT_NE(said.find(std::string("give format=") + c.format + " (--format " + c.format +
                        ") to trust the image and the files it names, or format=raw (--format "
                        "raw) to take the file as a plain disk"),
              std::string::npos)
        << said;
  }
  EXPECT_TRUE(ztest::read_file(image) == image_before) << "the image changed";
  EXPECT_TRUE(ztest::read_file(victim) == victim_before) << "the named file changed";

  // Named raw: the file is the disk, whatever its first block says.
  const ProcessResult listed = zurar(dir, {"--list", "--format", "raw", image});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("image " + image + " (raw)"), std::string::npos) << listed.out;
  const ProcessResult applied = zurar(dir, {"--apply", layout, "--format", "raw", image});
  EXPECT_EQ(applied.status, 0) << applied.out << applied.err;
  EXPECT_FALSE(ztest::read_file(image) == image_before) << "the layout was not made";
  EXPECT_EQ(bytes_at(image, 510, 2), "\x55\xAA");
  const ProcessResult undone = zurar(dir, {"--undo", image, "--format", "raw"});
  EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
  EXPECT_TRUE(ztest::read_file(image) == image_before) << "the undo did not put the image back";
  EXPECT_TRUE(ztest::read_file(victim) == victim_before) << "the named file changed";
}

INSTANTIATE_TEST_SUITE_P(Formats, LookAlikes, testing::ValuesIn(kLookAlikes),
                         [](const auto& info) { return std::string(info.param.name); });

// The processes whose command line names something in `folder`.
std::vector<std::string> processes_naming(const std::string& folder) {
  std::vector<std::string> found;
  DIR* proc = ::opendir("/proc");
  while (dirent* e = proc ? ::readdir(proc) : nullptr) {
    if (std::atoi(e->d_name) <= 0) continue;
    std::string cmdline = ztest::read_file("/proc/" + std::string(e->d_name) + "/cmdline");
    if (cmdline.find(folder) == std::string::npos) continue;
    for (char& ch : cmdline)
      if (ch == '\0') ch = ' ';
    found.push_back(std::string(e->d_name) + ": " + cmdline);
  }
  if (proc) ::closedir(proc);
  return found;
}

ProcessResult bounded_zurar(const TempDir& dir, const std::vector<std::string>& args) {
  return ztest::run_process(ztest::kZurarBinary, args,
                            {.env = {"XDG_STATE_HOME=" + dir.file("state")}, .limit = 15s});
}

TEST(LoopingChains, AreRefusedNamingTheirFilesAndLeaveNoProcessBehind) {
  TempDir dir;
  const std::string self = dir.file("self.qcow2"), a = dir.file("a.qcow2"), b = dir.file("b.qcow2");
  // The same file by another name is the same file.
  const std::string other = dir.file("other.qcow2"), other_again = dir.file("./other.qcow2");
  make({"-f", "qcow2", self, "64M"});
  make({"-f", "qcow2", a, "64M"});
  make({"-f", "qcow2", other, "64M"});
  make({"-f", "qcow2", "-b", a, "-F", "qcow2", b});
  for (const auto& [image, backing] :
       {std::pair{self, self}, std::pair{a, b}, std::pair{other, std::string("./other.qcow2")}}) {
    const ProcessResult rebase = qemu_img({"rebase", "-u", "-b", backing, "-F", "qcow2", image});
    ASSERT_EQ(rebase.status, 0) << rebase.out;
  }
  const std::string layout = dir.write("two.layout", kLayout);
  struct Chain {
    std::string image, names, loop;
  };
  const Chain kChains[] = {{self, self, self + " -> " + self},
                           {a, b, a + " -> " + b + " -> " + a},
                           {other, other_again, other + " -> " + other_again}};
  for (const Chain& c : kChains) {
    SCOPED_TRACE(c.image);
    const std::string before = ztest::read_file(c.image);
    struct Run {
      std::vector<std::string> args;
      std::string says;
    };
    const Run kRuns[] = {
        {{"--list", c.image}, "names other files (backing file " + c.names + ")"},
        {{"--list", "--format", "qcow2", c.image}, "the backing chain loops: " + c.loop},
        {{"--apply", layout, "--format", "qcow2", c.image}, "the backing chain loops: " + c.loop},
        {{"--keys", dir.write("k", "Enter Esc Esc \"y\""), "--format", "qcow2", c.image},
         "the backing chain loops: " + c.loop},
    };
    for (const Run& run : kRuns) {
      const ProcessResult r = bounded_zurar(dir, run.args);
      EXPECT_FALSE(r.timed_out) << run.args[0] << ": still running after 15 s";
      EXPECT_NE(r.status, 0);
      EXPECT_NE((r.out + r.err).find(run.says), std::string::npos) << r.out << r.err;
    }
    EXPECT_TRUE(ztest::read_file(c.image) == before) << "the image changed";
  }
  EXPECT_EQ(processes_naming(dir.path().string()), std::vector<std::string>{});
}

TEST(TrustedOverlay, OpensWithItsBackingFileOnlyWhenItsFormatIsNamed) {
  TempDir dir;
  const std::string base = dir.file("base.qcow2"), overlay = dir.file("overlay.qcow2");
  make({"-f", "qcow2", base, "64M"});
  make({"-f", "qcow2", "-b", base, "-F", "qcow2", overlay});
  const ProcessResult unnamed = zurar(dir, {"--list", overlay});
  EXPECT_EQ(unnamed.status, 1);
  EXPECT_NE(unnamed.err.find("names other files (backing file " + base + ")"), std::string::npos)
      << unnamed.err;

  const ProcessResult listed = zurar(dir, {"--list", "--format", "qcow2", overlay});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("opens also: backing file " + base + " (read-only)"), std::string::npos)
      << listed.out;
  const ProcessResult json = zurar(dir, {"--list", "--json", "--format", "qcow2", overlay});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("\"files\": [{\"role\": \"backing\", \"path\": \"" + base +
                          "\", \"read_only\": true}]"),
            std::string::npos)
      << json.out;

  // A chain that ends in a missing file is named where it breaks.
  std::filesystem::remove(base);
  const ProcessResult broken = zurar(dir, {"--list", "--format", "qcow2", overlay});
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.err.find(overlay + ": cannot open the qcow2 image: its backing file " + base),
            std::string::npos)
      << broken.err;
}

}  // namespace
