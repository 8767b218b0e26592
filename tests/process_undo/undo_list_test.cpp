// The real program's undo and listing: headless runs over images of random
// bytes, undone byte for byte and walked back run by run; the refusal when
// another tool changed a block since; and --list / --json against what the
// screens show, what sfdisk and fsck.fat read, with the images untouched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/paths.h"
#include "support/run_process.h"
#include "support/screen_snapshots.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uint64_t kCylinders = 60;
constexpr uint64_t kBlocks = 945 * kCylinders;

// Keys: the first adapter and disk; leaving through EXIT? (status 2 after a
// table change, 0 otherwise).
const char kCreateTwo[] =
    "Enter Enter Ins Enter Enter Del Del Del Del \"20\" Enter Enter Ins \"S\" Enter Enter Enter "
    "Esc Esc Esc Esc \"y\"";  // DOS 0-20 and ZIDAZUR 21-59, written, not formatted
const char kDeleteFirst[] = "Enter Enter Del Enter Esc Esc Esc \"y\"";
const char kFormatDos[] = "Enter Enter Enter \"y\" Esc Esc Esc Esc \"y\"";
const char kFormatZidazur[] = "Enter Enter Down Enter \"y\" Esc Esc Esc Esc \"y\"";
// Both disks of the adapter: a ZIDAZUR partition over each, formatted.
const char kTwoDisks[] =
    "Enter Enter Ins \"S\" Enter Enter Enter Esc Enter Enter \"y\" Esc Esc "
    "Down Enter Ins \"S\" Enter Enter Enter Esc Enter Enter \"y\" Esc Esc Esc Esc \"y\"";

class UndoAndList : public ::testing::Test {
 protected:
  std::string Image(int n) const { return dir.file("disk" + std::to_string(n) + ".img"); }

  void MakeRandomImage(const std::string& path, uint32_t seed) {
    // xorshift64: cheap enough for megabytes in an unoptimised test build.
    uint64_t x = 0x9E3779B97F4A7C15ull * (seed + 1);
    std::vector<uint64_t> words(kBlocks * 512 / 8);
    for (uint64_t& w : words) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      w = x;
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(words.data()), kBlocks * 512);
  }

  ztest::ProcessResult Zurar(const std::vector<std::string>& args) {
    return ztest::run_process(ZURAR_BINARY, args, {.env = {"XDG_STATE_HOME=" + dir.file("state")}});
  }

  ztest::ProcessResult Run(const std::string& keys, const std::vector<std::string>& images) {
    const std::string file = dir.write("keys", keys);
    std::vector<std::string> args{"--keys", file, "--screen", dir.file("screen")};
    args.insert(args.end(), images.begin(), images.end());
    return Zurar(args);
  }

  static std::string Bytes(const std::string& path) { return ztest::read_file(path); }

  ztest::TempDir dir;
};

struct Journey {
  const char* name;
  std::vector<const char*> before;  // runs whose result the journey starts from
  const char* run;
  int images;
  int status;  // of the run: 2 once a table was written (the REBOOT notice), else 0
};

// After each journey, --undo puts each image back byte for byte as it was
// before the run; a second --undo goes back one run more; and once nothing
// is left, it says so.
TEST_F(UndoAndList, EveryJourneyIsUndoneByteForByteAndWalkedBack) {
  const Journey journeys[] = {
      {"create and write", {}, kCreateTwo, 1, 2},
      {"delete and write", {kCreateTwo}, kDeleteFirst, 1, 2},
      {"format DOS", {kCreateTwo}, kFormatDos, 1, 0},
      {"format ZIDAZUR", {kCreateTwo}, kFormatZidazur, 1, 0},
      {"two disks in one run", {}, kTwoDisks, 2, 2},
  };
  for (const Journey& j : journeys) {
    SCOPED_TRACE(j.name);
    fs::remove_all(dir.file("state"));
    std::vector<std::string> images, original, before;
    for (int n = 0; n < j.images; ++n) {
      images.push_back(Image(n));
      MakeRandomImage(images.back(), 40 + n);
      original.push_back(Bytes(images.back()));
    }
    for (const char* keys : j.before) ASSERT_EQ(Run(keys, images).status, 2);
    for (const std::string& image : images) before.push_back(Bytes(image));
    ztest::ProcessResult r = Run(j.run, images);
    ASSERT_EQ(r.status, j.status) << r.err;
    for (size_t n = 0; n < images.size(); ++n)
      ASSERT_TRUE(Bytes(images[n]) != before[n]) << "disk " << n;

    for (size_t n = 0; n < images.size(); ++n) {
      ztest::ProcessResult u = Zurar({"--undo", images[n]});
      EXPECT_EQ(u.status, 0) << u.err;
      EXPECT_NE(u.out.find("Blocks put back: "), std::string::npos) << u.out;
      EXPECT_TRUE(Bytes(images[n]) == before[n]) << "disk " << n << " differs from before the run\n"
                                                 << u.out;
      // It says whether another --undo has a run to go back to.
      const char* const kMore = "again goes back one more run.";
      const char* const kNoMore = "The run is marked undone; no earlier run to undo.";
      EXPECT_NE(u.out.find(j.before.empty() ? kNoMore : kMore), std::string::npos) << u.out;
      if (!j.before.empty()) {
        u = Zurar({images[n], "--undo"});
        EXPECT_EQ(u.status, 0) << u.err;
        EXPECT_NE(u.out.find(kNoMore), std::string::npos) << u.out;
        EXPECT_TRUE(Bytes(images[n]) == original[n])
            << "disk " << n << " differs from before the first run";
      }
      u = Zurar({"--undo", images[n]});
      EXPECT_EQ(u.status, 1);
      EXPECT_NE(u.err.find("nothing to undo"), std::string::npos) << u.err;
      EXPECT_TRUE(Bytes(images[n]) == original[n]);
    }
  }
}

TEST_F(UndoAndList, BlockChangedByAnotherToolIsRefusedUntilForced) {
  const std::string image = Image(0);
  MakeRandomImage(image, 7);
  const std::string original = Bytes(image);
  ASSERT_EQ(Run(kCreateTwo, {image}).status, 2);
  ztest::ProcessResult sf =
      ztest::run_process("sfdisk", {"--no-reread", "-q", "--delete", image, "2"},
                         {.limit = 60s, .merge_output = true});
  ASSERT_EQ(sf.status, 0) << sf.error << sf.out;
  const std::string changed = Bytes(image);

  ztest::ProcessResult u = Zurar({"--undo", image});
  EXPECT_EQ(u.status, 1);
  EXPECT_NE(u.err.find("refused to undo the run of "), std::string::npos) << u.err;
  EXPECT_EQ(u.out.find("Undoing"), std::string::npos) << "a refused undo does not say it undoes\n"
                                                      << u.out;
  EXPECT_NE(u.err.find("changed since the run: blocks 0\n"), std::string::npos) << u.err;
  EXPECT_NE(u.err.find("--force"), std::string::npos) << u.err;
  EXPECT_TRUE(Bytes(image) == changed) << "a refused undo changed the image";

  u = Zurar({"--undo", "--force", image});
  EXPECT_EQ(u.status, 0) << u.err;
  EXPECT_TRUE(Bytes(image) == original);
}

// A journal is applied only to the image it was written for: one image's
// journal found in another's folder (copied, or a hash that happens to
// agree) is refused, even forced, though the blocks it names hold exactly
// what it wrote.
TEST_F(UndoAndList, AnotherImagesJournalIsRefused) {
  const std::string one = Image(0), two = Image(1);
  MakeRandomImage(one, 9);
  fs::copy_file(one, two);
  ASSERT_EQ(Run(kCreateTwo, {one}).status, 2);
  ASSERT_EQ(Run(kCreateTwo, {two}).status, 2);
  const std::string changed = Bytes(two);
  ASSERT_TRUE(changed == Bytes(one)) << "the same keys on the same bytes";
  // Each image's folder holds its one journal; the second's is replaced
  // by the first's.
  std::vector<fs::path> journals[2];
  for (const auto& folder : fs::directory_iterator(dir.file("state") + "/zurar/undo"))
    for (const auto& f : fs::directory_iterator(folder.path())) {
      const std::string text = ztest::read_file(f.path());
      const bool of_one = text.find(fs::canonical(one).string()) != std::string::npos;
      journals[of_one ? 0 : 1].push_back(f.path());
    }
  ASSERT_EQ(journals[0].size(), 1u);
  ASSERT_EQ(journals[1].size(), 1u);
  const fs::path copied = journals[1][0].parent_path() / journals[0][0].filename();
  fs::remove(journals[1][0]);
  fs::copy_file(journals[0][0], copied);

  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "forced" : "not forced");
    std::vector<std::string> args{"--undo", two};
    if (force) args.push_back("--force");
    const ztest::ProcessResult u = Zurar(args);
    EXPECT_EQ(u.status, 1) << u.out << u.err;
    EXPECT_NE(u.err.find("the journal of another image (" + fs::canonical(one).string() + ")"),
              std::string::npos)
        << u.err;
    EXPECT_TRUE(Bytes(two) == changed) << "another image's journal was applied";
  }
  // The first image's own journal still undoes it.
  const ztest::ProcessResult u = Zurar({"--undo", one});
  EXPECT_EQ(u.status, 0) << u.err;
}

// An apply onto a blank sparse image writes mostly zeros into holes: it
// says how many of its writes changed nothing, and the undo, which puts
// back only the others, lists the volume it took away apart from the ones
// it put back.
TEST_F(UndoAndList, AnApplyOntoHolesIsUndoneAndToldAsItIs) {
  const std::string made = Image(0), blank = Image(1);
  std::ofstream(made).close();
  fs::resize_file(made, kBlocks * 512);
  ASSERT_EQ(Run(kCreateTwo, {made}).status, 2);
  ztest::ProcessResult dump = Zurar({"--dump", made});
  ASSERT_EQ(dump.status, 0) << dump.err;
  std::string layout = dump.out;
  // Format the ZIDAZUR partition (slot 1) as the layout is applied.
  const size_t slot1 = layout.find("slot=1 ");
  ASSERT_NE(slot1, std::string::npos) << layout;
  const size_t format = layout.find("format=", slot1);
  ASSERT_LT(format, layout.find('\n', slot1)) << layout;
  layout.replace(format, layout.find_first_of(" \n", format) - format, "format=FAT16");
  const std::string file = dir.write("layout", layout);
  std::ofstream(blank).close();
  fs::resize_file(blank, kBlocks * 512);
  const std::string before = Bytes(blank);

  ztest::ProcessResult apply = Zurar({"--apply", file, blank});
  ASSERT_EQ(apply.status, 0) << apply.out << apply.err;
  const std::regex said(R"(blocks written; (\d+) of them already held those bytes, mostly zeros )"
                        R"(into a sparse image's holes, so an undo puts back at most (\d+)\))");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(apply.out, m, said)) << apply.out;

  ztest::ProcessResult u = Zurar({"--undo", blank});
  ASSERT_EQ(u.status, 0) << u.err;
  EXPECT_TRUE(Bytes(blank) == before);
  EXPECT_NE(u.out.find("Blocks put back: " + m[2].str() + " "), std::string::npos) << u.out;
  EXPECT_NE(u.out.find("Volumes put back:\n  none\n"), std::string::npos) << u.out;
  EXPECT_NE(u.out.find("Volumes the run had made, taken away:\n  blocks "), std::string::npos)
      << u.out;
  EXPECT_NE(u.out.find("before the undo, no FAT volume now"), std::string::npos) << u.out;
}

TEST_F(UndoAndList, ImageInUseIsRefused) {
  const std::string image = Image(0);
  MakeRandomImage(image, 8);
  ASSERT_EQ(Run(kCreateTwo, {image}).status, 2);
  const std::string before = Bytes(image);
  ztest::ProcessResult r =
      ztest::run_process("flock", {"--exclusive", image, ZURAR_BINARY, "--undo", image},
                         {.limit = 60s, .merge_output = true});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("in use"), std::string::npos) << r.out;
  EXPECT_TRUE(Bytes(image) == before);
}

// ---- the listing -------------------------------------------------------------

struct ScreenLine {
  std::string label;
  unsigned long start, end, megs;
  bool operator==(const ScreenLine&) const = default;
};

// The partition list's lines in the last snapshot of `screen`.
std::vector<ScreenLine> ListLines(const std::string& screen) {
  const std::vector<ztest::Snapshot> shots = ztest::read_snapshots(screen);
  static const std::regex kLine("│(.{7})│ +([0-9]+) +([0-9]+) +([0-9]+)");
  std::vector<ScreenLine> out;
  if (shots.empty()) return out;
  for (const std::string& row : shots.back().glyphs) {
    std::smatch m;
    if (!std::regex_search(row, m, kLine)) continue;
    std::string label = m[1].str();
    label.erase(0, label.find_first_not_of(' '));
    label.erase(label.find_last_not_of(' ') + 1);
    out.push_back({label, std::stoul(m[2]), std::stoul(m[3]), std::stoul(m[4])});
  }
  return out;
}

// One line per partition of the JSON listing's only disk, through Python's
// own JSON reader (which also checks that numbers are numbers):
// "slot active type type_name start end megs lba length own volume".
const char kFlatten[] = R"(
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
for a in d["adapters"]:
    assert all(isinstance(a[k], int) for k in ("slot", "irq"))
    for k in a["disks"]:
        assert all(isinstance(k[f], int) for f in ("target", "cylinders", "blocks"))
        print("disk", a["slot"], k["target"], k["image"], k["cylinders"], k["blocks"],
              k["table"]["read"], k["table"]["signature"])
        for p in k["table"]["partitions"]:
            nums = ("slot", "type", "start_cylinder", "end_cylinder", "megabytes", "lba_start", "lba_length")
            assert all(isinstance(p[f], int) and not isinstance(p[f], bool) for f in nums)
            v = p.get("volume", "-")
            v = v if v == "-" else ("none" if v is None else "FAT%d/%d" % (v["fat"], v["clusters"]))
            print(p["slot"], p["active"], p["type"], p["type_name"], p["start_cylinder"], p["end_cylinder"],
                  p["megabytes"], p["lba_start"], p["lba_length"], p["own"], v)
)";

struct ListedPart {
  unsigned slot;
  bool active;
  unsigned type;
  std::string name;
  unsigned long start, end, megs, lba, length;
  bool own;
  std::string volume;
};

// What sfdisk -J reads: start, size, type (hex) and bootable of each entry.
const char kSfdisk[] = R"(
import json, subprocess, sys
t = json.loads(subprocess.run(["sfdisk", "-J", sys.argv[1]], capture_output=True, check=True).stdout)
for p in t["partitiontable"]["partitions"]:
    print(p["start"], p["size"], int(p["type"], 16), p.get("bootable", False))
)";

// The FAT figures fsck.fat reads in a partition copied out of the image.
std::string FsckVolume(const std::string& image, unsigned long lba, unsigned long length,
                       const std::string& tmp) {
  const std::string part = tmp + "/part.img";
  ztest::run_process("dd",
                     {"if=" + image, "of=" + part, "bs=512", "skip=" + std::to_string(lba),
                      "count=" + std::to_string(length), "status=none"},
                     {.limit = 60s, .merge_output = true});
  ztest::ProcessResult r =
      ztest::run_process("fsck.fat", {"-n", "-v", part}, {.limit = 60s, .merge_output = true});
  std::smatch bits, clusters;
  static const std::regex kBits("FATs, ([0-9]+) bit entries"), kClusters("([0-9]+) data clusters");
  if (!std::regex_search(r.out, bits, kBits) || !std::regex_search(r.out, clusters, kClusters))
    return "none";
  return "FAT" + bits[1].str() + "/" + clusters[1].str();
}

struct Layout {
  const char* name;
  const char* sfdisk;  // a table written by sfdisk; null: made by zurar (keys)
  const char* keys;
};

// For own and foreign tables (and none): the listing's figures are the
// partition list's, its blocks and types those sfdisk reads, its volumes
// those fsck.fat finds; and neither listing changes the image, not even
// its modification time.
TEST_F(UndoAndList, ListingAgreesWithTheScreenSfdiskAndFsck) {
  const Layout layouts[] = {
      {"own, formatted", nullptr,
       "Enter Enter Ins Enter Enter Del Del Del Del \"20\" Enter Enter Ins \"S\" Enter Enter Enter Esc Enter Enter "
       "\"y\" Esc Down Enter \"y\" Esc Esc Esc Esc Esc \"y\""},
      {"own, not formatted", nullptr, kCreateTwo},
      {"foreign, aligned to 1 MiB",
       "label: dos\nstart=2048, size=16384, type=6, bootable\nstart=18432, size=20000, type=83\n",
       nullptr},
      {"foreign, off cylinder boundaries",
       "label: dos\nstart=100, size=9000, type=fe\nstart=10000, size=30000, type=5\n", nullptr},
      {"no signature", nullptr, nullptr},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    const std::string image = Image(0);
    MakeRandomImage(image, 9);
    if (l.keys) {
      ASSERT_TRUE(Run(l.keys, {image}).status >= 2);
    }
    if (l.sfdisk) {
      const std::string script = dir.write("table.sfdisk", l.sfdisk);
      ztest::ProcessResult r = ztest::run_process(
          "sh", {"-c", "sfdisk --no-reread -q '" + image + "' < '" + script + "'"},
          {.limit = 60s, .merge_output = true});
      ASSERT_EQ(r.status, 0) << r.out;
    }
    fs::remove_all(dir.file("state"));
    struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, image.c_str(), old_times, 0), 0);
    const std::string before = Bytes(image);

    ztest::ProcessResult text = Zurar({"--list", image});
    EXPECT_EQ(text.status, 0) << text.err;
    // The disk's INQUIRY name: the vendor and, given no product=, the image's file name.
    const std::string name = "ZURAR " + fs::path(image).filename().string();
    EXPECT_NE(text.out.find("Target 0: " + name + ", image " + image), std::string::npos)
        << text.out;
    ztest::ProcessResult json = Zurar({"--list", "--json", image});
    ASSERT_EQ(json.status, 0) << json.err;
    struct stat st {};
    ASSERT_EQ(::stat(image.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000) << "the listing changed the image's modification time";
    EXPECT_TRUE(Bytes(image) == before) << "the listing changed the image";
    EXPECT_FALSE(fs::exists(dir.file("state"))) << "the listing kept a journal";

    const std::string json_file = dir.write("list.json", json.out);
    ztest::ProcessResult flat = ztest::run_process("python3", {"-c", kFlatten, json_file},
                                                   {.limit = 60s, .merge_output = true});
    ASSERT_EQ(flat.status, 0) << flat.out << json.out;
    std::istringstream in(flat.out);
    std::string word, image_name, read, signature;
    unsigned long slot = 0, target = 9, cylinders = 0, blocks = 0;
    in >> word >> slot >> target >> image_name >> cylinders >> blocks >> read >> signature;
    EXPECT_EQ(word, "disk");
    EXPECT_EQ(slot, 1u);
    EXPECT_EQ(target, 0u);
    EXPECT_EQ(image_name, image);
    EXPECT_EQ(cylinders, kCylinders);
    EXPECT_EQ(blocks, kBlocks);
    EXPECT_EQ(read, "True");
    EXPECT_EQ(signature, l.keys || l.sfdisk ? "True" : "False");
    std::vector<ListedPart> parts;
    for (ListedPart p; in >> p.slot >> word;) {
      p.active = word == "True";
      in >> p.type >> p.name >> p.start >> p.end >> p.megs >> p.lba >> p.length >> word >> p.volume;
      p.own = word == "True";
      parts.push_back(p);
    }

    // The partition list on the screen (the keys run out there: nothing written).
    ASSERT_EQ(Run("Enter Enter", {image}).status, 3);
    const std::vector<ScreenLine> lines = ListLines(ztest::read_file(dir.file("screen")));
    ASSERT_EQ(parts.size(), lines.size());
    for (size_t k = 0; k < lines.size(); ++k) {
      EXPECT_EQ((ScreenLine{parts[k].name, parts[k].start, parts[k].end, parts[k].megs}), lines[k])
          << "line " << k;
    }

    // What sfdisk reads, entry for entry (an unsigned block 0 has no table).
    std::vector<std::string> sf;
    if (l.keys || l.sfdisk) {
      ztest::ProcessResult r = ztest::run_process("python3", {"-c", kSfdisk, image},
                                                  {.limit = 60s, .merge_output = true});
      ASSERT_EQ(r.status, 0) << r.out;
      std::istringstream s(r.out);
      for (std::string line; std::getline(s, line);) sf.push_back(line);
    }
    ASSERT_EQ(parts.size(), sf.size());
    for (size_t k = 0; k < parts.size(); ++k) {
      const ListedPart& p = parts[k];
      EXPECT_EQ(std::to_string(p.lba) + " " + std::to_string(p.length) + " " +
                    std::to_string(p.type) + " " + (p.active ? "True" : "False"),
                sf[k]);
      EXPECT_EQ(p.own, l.keys != nullptr) << "entry " << k;
      if (p.own)
        EXPECT_EQ(p.volume, FsckVolume(image, p.lba, p.length, dir.path())) << "entry " << k;
      else
        EXPECT_EQ(p.volume, "-") << "a volume is sought only in own entries";
    }
    EXPECT_TRUE(Bytes(image) == before);
  }
}

// Image names are any bytes; the JSON stays valid UTF-8 that readers parse.
TEST_F(UndoAndList, JsonEscapesImageNames) {
  const std::string image = dir.file("a \"quoted\" \\ name\twith \xff byte.img");
  MakeRandomImage(image, 3);
  ztest::ProcessResult json = Zurar({"--list", "--json", image});
  ASSERT_EQ(json.status, 0) << json.err;
  const std::string file = dir.write("list.json", json.out);
  ztest::ProcessResult r = ztest::run_process(
      "python3",
      {"-c",
       "import json,sys; d=json.load(open(sys.argv[1], encoding='utf-8')); "
       "print(d['adapters'][0]['disks'][0]['image'].encode('unicode_escape').decode())",
       file},
      {.limit = 60s, .merge_output = true});
  ASSERT_EQ(r.status, 0) << r.out << json.out;
  EXPECT_EQ(r.out, dir.path().string() + "/a \"quoted\" \\\\ name\\twith \\ufffd byte.img\n");
}

}  // namespace

namespace {

// Both families, two adapters, three disks: every one is listed under its
// adapter with the figures of its family.
TEST_F(UndoAndList, ListingCoversEveryAdapterAndDisk) {
  MakeRandomImage(Image(0), 1);
  MakeRandomImage(Image(1), 2);
  MakeRandomImage(Image(2), 3);
  ztest::ProcessResult json =
      Zurar({"--list", "--json", "--adapter", "1:480", "--adapter", "3:350,secondary", "--disk",
             "1:0:" + Image(0), "--disk", "1:2:" + Image(1), "--disk", "3:0:" + Image(2)});
  ASSERT_EQ(json.status, 0) << json.err;
  const std::string file = dir.write("list.json", json.out);
  ztest::ProcessResult r = ztest::run_process(
      "python3",
      {"-c",
       "import json,sys\n"
       "for a in json.load(open(sys.argv[1]))['adapters']:\n"
       "    print(a['slot'], a['family'], a['primary'], a['irq'], a['base_port'])\n"
       "    for k in a['disks']:\n"
       "        print(' ', k['target'], k['image'], k['cylinders'], k['blocks'], k['megabytes'])\n",
       file},
      {.limit = 60s, .merge_output = true});
  ASSERT_EQ(r.status, 0) << r.out << json.out;
  // 60 cylinders of 945 blocks on the 480 family; 56700 blocks make 27
  // cylinders of 2048 (64 heads x 32 sectors) on the 350 family.
  EXPECT_EQ(r.out,
            "1 VEXA 480 True 11 None\n"
            "  0 " +
                Image(0) +
                " 60 56700 27.69\n"
                "  2 " +
                Image(1) +
                " 60 56700 27.69\n"
                "3 VEXA 350 False 10 816\n"
                "  0 " +
                Image(2) + " 27 55296 27.0\n");
}

// Looking changes nothing that counts: ten runs that open the list and
// leave it after a deletion neither touch the image (not even its time of
// change) nor push the deletion out of the kept runs, and the first --undo
// after them brings the deleted partition back.
TEST_F(UndoAndList, LookOnlyRunsLeaveTheDeletionUndoable) {
  const std::string image = Image(0);
  MakeRandomImage(image, 11);
  ASSERT_EQ(Run(kCreateTwo, {image}).status, 2);
  const std::string created = Bytes(image);
  ASSERT_EQ(Run(kDeleteFirst, {image}).status, 2);
  const std::string deleted = Bytes(image);
  ASSERT_TRUE(deleted != created);
  const timespec old_times[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01
  ASSERT_EQ(::utimensat(AT_FDCWD, image.c_str(), old_times, 0), 0);

  const char kLook[] = "Enter Enter Esc Esc Esc \"y\"";
  for (int run = 0; run < 10; ++run) {
    ztest::ProcessResult r = Run(kLook, {image});
    ASSERT_EQ(r.status, 0) << "run " << run << ": " << r.err;
  }
  struct stat st {};
  ASSERT_EQ(::stat(image.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, old_times[1].tv_sec) << "a look wrote the image";
  EXPECT_TRUE(Bytes(image) == deleted);

  ztest::ProcessResult u = Zurar({"--undo", image});
  EXPECT_EQ(u.status, 0) << u.err;
  EXPECT_NE(u.out.find("Blocks put back: "), std::string::npos) << u.out;
  EXPECT_TRUE(Bytes(image) == created) << "the deletion did not come back";
}

}  // namespace
