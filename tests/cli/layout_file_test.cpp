/*
 * Checks the text form of a disk layout in both directions: text is parsed to a DiskLayout, or
 * refused with a message that names the line, and a listed disk is dumped as text that parses back
 * to the same layout. The JSON listing of a disk goes through the same parser and has to agree
 * with the dump. Text is parsed under the file name "l", so its messages start with "l:" and a
 * line number. Tests that depend on folders write real files to a temporary one. The command lines
 * of --dump and --apply are checked here too, and the last test swaps PATH, which is state of the
 * whole process.
 */
#include "cli/layout_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "cli/command_line.h"
#include "cli/layout_files.h"
#include "cli/listing_print.h"
#include "support/files.h"

namespace {

using Args = std::vector<std::string>;

const std::string kHead = "family=480 cylinders=2219\n";

std::optional<cli::LayoutFile> parse(const std::string& text, std::string& error) {
  return cli::parse_layout(text, "l", error);
}

// Field by field: the records have padding.
bool same(const DiskLayout& a, const DiskLayout& b) {
  if (a.IsVEXA480 != b.IsVEXA480 || a.Cylinders != b.Cylinders) return false;
  for (int n = 0; n < 4; n++) {
    // Files and Label are compared as strings, so whatever lies after the terminating null does
    // not count.
    const LayoutEntry &x = a.Slots[n], &y = b.Slots[n];
    if (x.Kind != y.Kind || x.Active != y.Active || x.StartCyl != y.StartCyl ||
        x.EndCyl != y.EndCyl || x.Volume != y.Volume || x.OSType != y.OSType ||
        x.StartingSector != y.StartingSector || x.PartitionLength != y.PartitionLength ||
        std::strcmp(x.Files, y.Files) != 0 || std::strcmp(x.Label, y.Label) != 0)
      return false;
  }
  return true;
}

TEST(LayoutFile, EveryKindOfLineIsRead) {
  std::string error;
  auto f = parse(
      "# a comment\n\n family=350   cylinders=4096  # trailing\n"
      "slot=2 type=0x83 lba_start=200000 lba_length=100000 keep\n"
      "slot=0 type=dos start=0 end=16 active=no format=fat12\n"
      "slot=1 type=ZIDAZUR end=3000 start=2500\n",
      error);
  ASSERT_TRUE(f) << error;
  DiskLayout want{};
  want.IsVEXA480 = 0;
  want.Cylinders = 4096;
  want.Slots[0] = {LAYOUT_DOS, 0, 0, 16, LAYOUT_FAT12, 0, 0, 0, {}, {}};
  // No format= is given for this slot, which reads as no volume.
  want.Slots[1] = {LAYOUT_ZIDAZUR, 0, 2500, 3000, LAYOUT_NO_VOLUME, 0, 0, 0, {}, {}};
  // A kept entry is described by its type byte and block range, and its cylinders stay 0. The two
  // entries above are the other way round: cylinders set, type byte and blocks 0.
  want.Slots[2] = {LAYOUT_KEEP, 0, 0, 0, 0, 0x83, 200000, 100000, {}, {}};
  EXPECT_TRUE(same(f->layout, want));
  EXPECT_EQ(f->header_line, 3);
  EXPECT_EQ(f->line_of_slot[0], 5);
  EXPECT_EQ(f->line_of_slot[1], 6);
  EXPECT_EQ(f->line_of_slot[2], 4);
  // Lines count from 1, so 0 says that the slot has no line.
  EXPECT_EQ(f->line_of_slot[3], 0);

  // As an editor on another system may save it: a byte order mark, CRLF
  // line ends, no newline at the end.
  for (const std::string& text : {"\xEF\xBB\xBF" + kHead + "slot=0 type=DOS start=0 end=16\r\n",
                                  "\xEF\xBB\xBF" + kHead + "slot=0 type=DOS start=0 end=16"}) {
    f = parse(text, error);
    ASSERT_TRUE(f) << error << "\n" << text;
    // The header's value shows that the byte order mark did not become part of the first word.
    EXPECT_EQ(f->layout.Cylinders, 2219u);
  }
}

// A file that is no layout file says why it cannot be read.
TEST(LayoutFile, AFileThatCannotBeReadSaysWhy) {
  ztest::TempDir dir;
  std::string error;
  EXPECT_FALSE(cli::read_layout(dir.file("none.layout"), error));
  EXPECT_EQ(error, dir.file("none.layout") + ": cannot read the layout: No such file or directory");
  // The folder exists, so it must not be reported like the missing file above.
  EXPECT_FALSE(cli::read_layout(dir.path().string(), error));
  EXPECT_EQ(error, dir.path().string() + ": cannot read the layout: Is a directory");
}

// Faults of one line, and those the creation dialog would find, each at the
// line that makes it (the unit of the whole table is in the acceptance
// tests, through the binary).
TEST(LayoutFile, FaultsNameTheirLine) {
  // Checks between slots need care. Slot 0 with type 0x06 on blocks 63 to 1062 lies on cylinders 0
  // and 1 (63 / 945 = 0, 1062 / 945 = 1), far from slot 1 on 500 to 600, so what is refused there
  // is a second DOS partition and not an overlap. Where two lines contradict each other, a
  // repeated slot or a second active=yes is reported at the later line, with the earlier line or
  // slot in the message. The ZIDAZUR overlap is reported at the line with cylinders, not at the
  // kept entry.
  const struct {
    // Some texts sit right at a limit. 4294967296 is one more than 32 bits hold and must be
    // refused rather than wrap to 0. The file of '#' is one byte over the size limit and would
    // otherwise be a single comment. The text with \0 is built with an explicit length, since its
    // null, at offset 40, would otherwise end the string before the parser could see it. A text
    // that opens with '{' is read as a JSON listing, and its faults carry line numbers as well.
    std::string text;
    // The whole message, compared word for word. A text without any header is reported at its last
    // line, so the two blank lines and the comment give "l:3:", while a wrong first line gives
    // "l:1:".
    std::string error;
  } cases[] = {
      {"slot=0 type=DOS start=0 end=1\n",
       "l:1: the layout starts with its header: family=480|350 cylinders=N"},
      {"family=480\n", "l:1: the layout starts with its header: family=480|350 cylinders=N"},
      {"family=470 cylinders=10\n", "l:1: family=470: the adapter family is 480 or 350"},
      {"family=480 cylinders=0\n", "l:1: cylinders=0: not a number of cylinders"},
      {"\n\n# only comments\n",
       "l:3: no layout here: a layout starts with its header family=480|350 cylinders=N"},
      {kHead + "slot=0 type=DOS start=0 end=1 start=2\n", "l:2: 'start' is given twice"},
      {kHead + "slot=0 type=DOS start=0 end=1 bootable\n", "l:2: unknown word 'bootable'"},
      {kHead + "slot=4 type=DOS start=0 end=1\n", "l:2: slot=4: the slots are 0 to 3"},
      {kHead + "type=DOS start=0 end=1\n", "l:2: 'slot=' is missing"},
      {kHead + "slot=0 type=DOS start=0 end=1\nslot=0 type=ZIDAZUR start=5 end=9\n",
       "l:3: slot 0 is given twice (line 2)"},
      {kHead + "slot=0 type=DOS start=0\n", "l:2: 'end=' is missing"},
      {kHead + "slot=0 type=DOS start=-1 end=9\n",
       "l:2: start=-1: not a number from 0 to 4294967295"},
      {kHead + "slot=0 type=DOS start=0 end=4294967296\n",
       "l:2: end=4294967296: not a number from 0 to 4294967295"},
      {kHead + "slot=0 type=DOS start=0 end=9 active=maybe\n", "l:2: active=maybe: yes or no"},
      {kHead + "slot=0 type=DOS start=0 end=9 format=FAT32\n",
       "l:2: format=FAT32: FAT12, FAT16 or none"},
      {kHead + "slot=0 type=DOS start=0 end=9 keep\n",
       "l:2: keep goes with another program's entry (type=0xNN), not DOS"},
      {kHead + "slot=0 type=ZIDAZUR start=0 end=9 lba_start=5\n",
       "l:2: 'lba_start' does not go with type=ZIDAZUR"},
      {kHead + "slot=0 type=0x83 lba_start=0 lba_length=9 start=1 keep\n",
       "l:2: 'start' does not go with a kept entry"},
      {kHead + "slot=0 type=0x00 lba_start=0 lba_length=9 keep\n",
       "l:2: type=0x00 is an empty slot: leave its line out"},
      {kHead + "slot=0 type=0x183 lba_start=0 lba_length=9 keep\n",
       "l:2: type=0x183: DOS, ZIDAZUR or a type byte 0xNN with keep"},
      {kHead + "slot=0 type=0x07 lba_start=0 keep\n", "l:2: 'lba_length=' is missing"},
      {kHead + "slot=0 type=DOS start=10 end=9\n",
       "l:2: slot 0: Invalid Partition Start/End! (cylinders 10 to 9 on a disk of 2219 "
       "cylinders, 0 to 2218)"},
      // Kept entries occupy their blocks' cylinders (2048 / 945 = 2 to
      // (2048 + 100000 - 1) / 945 = 107).
      {kHead + "slot=1 type=ZIDAZUR start=107 end=200\n"
               "slot=3 type=0x83 lba_start=2048 lba_length=100000 keep\n",
       "l:2: slot 1: Overlapping Partitions! (cylinders 107 to 200 meet slot 3)"},
      {kHead + "slot=1 type=DOS start=500 end=600\n"
               "slot=0 type=0x06 lba_start=63 lba_length=1000 keep\n",
       "l:2: slot 1: DOS Partition Already Exists (slot 0)"},
      {kHead + "slot=0 type=ZIDAZUR start=0 end=2218 format=FAT12\n",
       "l:2: slot 0: the formatter makes the other FAT type on these cylinders (format=FAT12 on "
       "cylinders 0 to 2218; the formatter makes FAT16 there)"},
      {kHead + "slot=0 type=DOS start=0 end=9 format=FAT12 label=ABCDEFGHIJKL\n",
       "l:2: label=ABCDEFGHIJKL: a volume label holds at most 11 characters, not 12"},
      {kHead + "slot=0 type=DOS start=0 end=9 format=FAT12 label=DosDisk\n",
       "l:2: label=DosDisk: a volume label is in upper case ('o')"},
      {kHead + "slot=0 type=DOS start=0 end=9 format=FAT12 label=A.B\n",
       "l:2: label=A.B: a volume label cannot hold '.'"},
      {kHead + "slot=0 type=DOS start=0 end=9 format=FAT12 label=\n",
       "l:2: label=: an empty label: leave label= out"},
      {kHead + "slot=0 type=DOS start=0 end=9 label=DOSDISK\n",
       "l:2: 'label' goes with a volume: give format=FAT12 or format=FAT16"},
      {kHead + "slot=0 type=DOS start=0 end=9 format=none files=x\n",
       "l:2: 'files' goes with a volume: give format=FAT12 or format=FAT16"},
      {kHead + "slot=0 type=0x83 lba_start=0 lba_length=9 keep files=x\n",
       "l:2: 'files' does not go with a kept entry"},
      {kHead + "slot=0 type=DOS start=0 end=9 format=FAT12 files=\n",
       "l:2: files= names no folder"},
      {kHead + "slot=0 type=DOS start=0 end=9 format=FAT12 files=zurar-no-such-folder\n",
       "l:2: files=zurar-no-such-folder: zurar-no-such-folder: no such folder"},
      {kHead + "slot=0 type=DOS start=0 end=9 active=yes\n"
               "slot=1 type=ZIDAZUR start=10 end=20 active=no\n"
               "slot=2 type=ZIDAZUR start=30 end=40 active=yes\n",
       "l:4: slot 2: only one entry can be active (slot 0 is active=yes too)"},
      {std::string("family=480 cylinders=10\n\nslot=0 type=DOS\0 start=0 end=1\n", 51),
       "l:3: holds control characters: not a layout"},
      {std::string(cli::kMaxLayoutFileBytes + 1, '#'), "l:1: larger than 64 KiB: not a layout"},
      // Nesting is bounded, as no listing goes deep, and said at its line.
      {"{\"adapters\":\n" + std::string(5000, '['),
       "l:2: not a JSON listing: nested more than 64 levels deep"},
      {"{\"adapters\": [],\n\"adapters\": []}",
       "l:2: not a JSON listing: \"adapters\" is given twice in one object"},
      {"{\"adapters\": [\n1,\n",
       "l:3: not a JSON listing: syntax error while parsing value - "
       "unexpected end of input; expected '[', '{', or a literal"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parse(c.text, error)) << c.text;
    // Equality rather than a search: a right message at the wrong line has to fail too.
    EXPECT_EQ(error, c.error);
  }
}

// A listed disk of each kind of entry: own ZIDAZUR with its volume, own
// ZIDAZUR whose volume the formatter would not make, a small type 0x04
// entry in the own encoding (creation would write 0x01 there), an active
// foreign entry.
ListedDisk FixtureDisk() {
  ListedDisk d{};
  d.Target = 0;
  std::strcpy(d.Name, "ZURAR a.img");
  d.Cylinders = 2219;
  // A cylinder is 15 heads x 63 sectors = 945 blocks, which also ties the entries' cylinders to
  // their blocks below.
  d.Blocks = 2219 * 945;
  d.TableRead = 1;
  d.Table.Signed = 1;
  d.Table.Count = 4;
  ListedEntry& first = d.Table.Entries[0];
  // Starts at block 63, not 0, because the first track is left to the boot sector. It is therefore
  // 63 blocks short of its 1024 cylinders: 1024 x 945 - 63 = 967617, and 967617 / 2048 gives 472
  // MB.
  first = {0, 0, 0xFE, "ZIDAZUR", 0, 1023, 472, 63, 967617, 1, 1, 0, {16, 60444, {}}};
  ListedEntry& zid = d.Table.Entries[1];
  // Starts on a cylinder boundary, 1024 x 945 = 967680, and fills 1024 to 1100 inclusive: 77 x 945
  // = 72765 blocks. Its volume is FAT12, which is what the dump remarks on.
  zid = {1, 0, 0xFE, "ZIDAZUR", 1024, 1100, 35, 967680, 72765, 1, 1, 0, {12, 4000, {}}};
  ListedEntry& small = d.Table.Entries[2];
  // Two whole cylinders, 2 x 945 = 1890 blocks. The small size is the point of this entry: slot 0
  // of the disk in the next test has the same type byte on 1024 cylinders and is dumped as
  // type=DOS, not kept.
  small = {2, 0, 0x04, "  DOS  ", 1101, 1102, 0, 1101 * 945, 1890, 1, 1, 0, {}};
  ListedEntry& linux = d.Table.Entries[3];
  linux = {3, 0x80, 0x83, "Non-DOS", 1200, 2000, 300, 1134000, 600000, 0, 0, 0, {}};
  return d;
}

// files= is the layout file's folder's, label= and active=yes are read, and
// a dump says the label and the boot indicator so that applying it makes
// them again; a label that label= cannot give is said in a comment.
TEST(LayoutFile, FilesLabelAndActive) {
  ztest::TempDir dir;
  std::filesystem::create_directories(dir.path() / "dosfiles");
  const std::string path =
      dir.write("l.layout", kHead +
                                "slot=0 type=DOS start=0 end=1023 active=yes format=FAT16 "
                                "label=DOS_6 files=dosfiles\n");
  std::string error;
  const auto f = cli::read_layout(path, error);
  ASSERT_TRUE(f) << error;
  EXPECT_EQ(f->layout.Slots[0].Active, kActiveEntry);
  EXPECT_STREQ(f->layout.Slots[0].Label, "DOS_6");
  // The layout says only "dosfiles". The path comes back under the temporary folder, where the
  // layout file stands, and not under the folder the test runs in.
  EXPECT_EQ(std::string(f->layout.Slots[0].Files), (dir.path() / "dosfiles").string());

  ListedDisk disk{};
  disk.Cylinders = 2219;
  disk.Table.Signed = 1;
  disk.Table.Count = 2;
  // Active, with a label that needs no quoting, so both are written as words that parse back.
  disk.Table.Entries[0] = {0, 0x80, 0x04, "  DOS  ",           0, 1023, 472, 63, 967617,
                           1, 1,    0,    {16, 60444, "DOS_6"}};
  // "MY DISK" holds a blank, and blanks separate the words of a layout line. The dump can
  // therefore only mention the label in a comment, which the parser skips.
  disk.Table.Entries[1] = {
      1, 0, 0xFE, "ZIDAZUR", 1024, 2218, 551, 967680, 1129275, 1, 1, 0, {16, 35280, "MY DISK"}};
  DiskLayout layout;
  // The 1 says that the disk hangs on a VEXA 480, which becomes family=480 in the text.
  LayoutOfDisk(&disk, 1, &layout);
  EXPECT_EQ(cli::layout_text(layout, disk, "a.img"),
            "# zurar layout of a.img: 2219 cylinders on a VEXA 480 adapter\n"
            "family=480 cylinders=2219\n"
            "slot=0 type=DOS start=0 end=1023 active=yes format=FAT16 label=DOS_6\n"
            "slot=1 type=ZIDAZUR start=1024 end=2218 active=no format=FAT16  # labelled 'MY "
            "DISK', which label= cannot give\n");
}

// A relative files= is the layout file's neighbour; a layout that is no
// file in a folder (standard input by any name: /dev/stdin, <(...), a
// pipe) takes it from the current folder, as "-" does.
TEST(LayoutFile, ARelativeFolderIsTakenFromTheLayoutsOwnFolder) {
  ztest::TempDir dir;
  const std::string file = dir.write("l.layout", kHead);
  const std::string pipe = (dir.path() / "pipe").string();
  // The pipe lies in the same folder as l.layout, yet a different answer is expected: the kind of
  // file decides, not its path. Nobody writes to it, so opening it for reading would block the
  // test.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string folder = dir.path().string() + "/";
  const std::pair<std::string, std::string> cases[] = {{file, folder + "dosfiles"},
                                                       {"-", "dosfiles"},
                                                       {pipe, "dosfiles"},
                                                       {"/dev/null", "dosfiles"}};
  for (const auto& [layout, want] : cases)
    EXPECT_EQ(cli::files_folder(layout, "dosfiles"), want) << layout;
  // An absolute folder is kept as it is, whatever the layout is.
  EXPECT_EQ(cli::files_folder(file, "/abs/dosfiles"), "/abs/dosfiles");
}

TEST(LayoutFile, ADumpReadsBackAsTheSameLayout) {
  const ListedDisk disk = FixtureDisk();
  DiskLayout layout;
  LayoutOfDisk(&disk, 1, &layout);
  EXPECT_EQ(layout.Slots[0].Kind, LAYOUT_ZIDAZUR);
  EXPECT_EQ(layout.Slots[0].Volume, LAYOUT_FAT16);
  EXPECT_EQ(layout.Slots[1].Kind, LAYOUT_ZIDAZUR);
  // The entry does hold a FAT12 volume, but one the formatter would not make on these cylinders.
  // Asking for it in a layout would be refused, so the layout says no volume and the text explains
  // why.
  EXPECT_EQ(layout.Slots[1].Volume, LAYOUT_NO_VOLUME);
  // Recreating this entry would change its type byte, so it is kept like the foreign one in slot
  // 3, by its blocks.
  EXPECT_EQ(layout.Slots[2].Kind, LAYOUT_KEEP);
  EXPECT_EQ(layout.Slots[3].Kind, LAYOUT_KEEP);

  const std::string text = cli::layout_text(layout, disk, "a.img");
  // Cylinders are written for own entries and blocks for kept ones: 1040445 is 1101 x 945. The
  // boot indicator 0x80 of slot 3 shows nowhere, as a kept line has no active= here.
  EXPECT_EQ(text,
            "# zurar layout of a.img: 2219 cylinders on a VEXA 480 adapter\n"
            "family=480 cylinders=2219\n"
            "slot=0 type=ZIDAZUR start=0 end=1023 active=no format=FAT16\n"
            "slot=1 type=ZIDAZUR start=1024 end=1100 active=no format=none  # holds a FAT12 "
            "volume the formatter would not make here\n"
            "slot=2 type=0x04 lba_start=1040445 lba_length=1890 keep\n"
            "slot=3 type=0x83 lba_start=1134000 lba_length=600000 keep\n");
  std::string error;
  auto back = parse(text, error);
  ASSERT_TRUE(back) << error;
  // Compares with the layout the text was made from, not with the disk, so what the comments in
  // the dump mention is not part of the comparison.
  EXPECT_TRUE(same(back->layout, layout));

  // The JSON listing of the same disk is the same layout, and its faults
  // name the line of the listing.
  static DiskListing listing{};
  // One adapter with one disk, as a layout describes a single disk; the end of this test adds a
  // second one to see it refused.
  listing.NumberOfControllers = 1;
  listing.Controllers[0].Slot = 1;
  listing.Controllers[0].IsVEXA480 = 1;
  listing.Controllers[0].NumberOfDisks = 1;
  listing.Controllers[0].Disks[0] = disk;
  ztest::TempDir dir;
  const std::string path = dir.file("listing.json");
  std::FILE* out = std::fopen(path.c_str(), "w");
  ASSERT_TRUE(out);
  // The callback supplies the image's name and format, which the listing does not hold. It ignores
  // which disk is asked for, since both disks used here are the same.
  cli::print_listing_json(out, listing, [](int, int) {
    return cli::ListedImage{"a.img", "raw", {}};
  });
  std::fclose(out);
  const std::string json = ztest::read_file(path);
  auto from_json = cli::read_layout(path, error);
  ASSERT_TRUE(from_json) << error << json;
  EXPECT_TRUE(same(from_json->layout, layout));
  auto marked = parse("\xEF\xBB\xBF" + json, error);  // a byte order mark first
  ASSERT_TRUE(marked) << error;
  EXPECT_TRUE(same(marked->layout, layout));

  std::string moved = json;
  const size_t at = moved.find("\"start_cylinder\": 1024");
  ASSERT_NE(at, std::string::npos);
  // The 22 characters are the searched text itself, key, colon and 1024. Moving slot 1 to start at
  // 900 puts it inside slot 0, which ends at 1023, while the JSON stays well formed.
  moved.replace(at, 22, "\"start_cylinder\": 900");
  // The line is counted from the text, so the test does not depend on how many lines the listing
  // prints before that entry.
  const int line = 1 + static_cast<int>(std::count(moved.begin(), moved.begin() + at, '\n'));
  EXPECT_FALSE(parse(moved, error));
  // The detail in brackets is cut off; only the line, the slot and the kind of fault are compared.
  EXPECT_EQ(error.substr(0, error.find(" (")),
            "l:" + std::to_string(line) + ": slot 1: Overlapping Partitions!");
  // Half a listing is broken JSON. Where exactly it breaks depends on the printed text, so only
  // the kind of message is checked.
  EXPECT_FALSE(parse(json.substr(0, json.size() / 2), error));
  EXPECT_NE(error.find("not a JSON listing"), std::string::npos) << error;
  // A disk that is not an object is refused at its line (the JSON reader
  // would throw at a member looked up in it).
  EXPECT_FALSE(
      parse("{\"adapters\": [{\"slot\": 1, \"family\": \"VEXA 480\", \"disks\": [\n0]}]}", error));
  EXPECT_EQ(error, "l:2: a disk is an object");

  listing.Controllers[0].NumberOfDisks = 2;
  listing.Controllers[0].Disks[1] = disk;
  // Mode "w" empties the file, so the listing with two disks replaces the earlier one under the
  // same path.
  out = std::fopen(path.c_str(), "w");
  cli::print_listing_json(out, listing, [](int, int) {
    return cli::ListedImage{"a.img", "raw", {}};
  });
  std::fclose(out);
  EXPECT_FALSE(cli::read_layout(path, error));
  EXPECT_EQ(error, path +
                       ":1: the listing holds 2 disks: a layout is one disk's (list the one "
                       "image alone)");
}

TEST(LayoutFile, CommandLineOfDumpAndApply) {
  // As with --undo, an option right after --dump or --apply is not taken
  // for its file: the file is the first word after it that is no option.
  // --format is the one machine option they take; it stays for the images.
  const struct {
    Args args;
    // Empty for the --dump cases, just as `dump` is empty for the --apply ones; comparing both in
    // each case shows that neither option fills the other's field.
    std::optional<std::string> layout;
    Args images;
    bool dry_run;
    std::optional<std::string> dump, family;
    // Number of --format options expected in the machine's list. The default lets cases without
    // one leave it out.
    size_t formats = 0;
  } cases[] = {
      {{"--apply", "l", "a.img", "b.img", "--dry-run"}, "l", {"a.img", "b.img"}, true, {}, {}},
      {{"--apply", "--dry-run", "l", "a.img"}, "l", {"a.img"}, true, {}, {}},
      {{"a.img", "--apply", "--dry-run", "l", "b.img"}, "l", {"a.img", "b.img"}, true, {}, {}},
      {{"--apply", "./--dry-run", "a.img"}, "./--dry-run", {"a.img"}, false, {}, {}},
      {{"--apply", "-", "a.img"}, "-", {"a.img"}, false, {}, {}},
      {{"--dump", "a.img", "--family=350"}, {}, {}, false, "a.img", "350"},
      {{"--dump", "--family", "350", "a.img"}, {}, {}, false, "a.img", "350"},
      {{"a.img", "--dump"}, {}, {}, false, "a.img", {}},
      {{"--apply", "l", "--format", "raw", "a.img", "b.img"},
       "l",
       {"a.img", "b.img"},
       false,
       {},
       {},
       1},
      {{"--dump", "--format", "raw", "a.img"}, {}, {}, false, "a.img", {}, 1},
      {{"a.img", "--format=qcow2", "--dump"}, {}, {}, false, "a.img", {}, 1},
      // util-linux's names of --dry-run.
      {{"--apply", "l", "-n", "a.img"}, "l", {"a.img"}, true, {}, {}, 0},
      {{"--apply", "--no-act", "l", "a.img"}, "l", {"a.img"}, true, {}, {}, 0},
      {{"--apply", "-n", "l", "a.img"}, "l", {"a.img"}, true, {}, {}, 0},
  };
  std::string error;
  for (const auto& c : cases) {
    auto cl = cli::parse_command_line(c.args, error);
    ASSERT_TRUE(cl) << error;
    EXPECT_EQ(cl->apply_layout, c.layout);
    // The first plain word after --apply is the layout, and the remaining ones are images in the
    // order given, including those before --apply: "a.img --apply --dry-run l b.img" gives l and
    // then a.img, b.img.
    EXPECT_EQ(cl->apply_images, c.images);
    EXPECT_EQ(cl->dry_run, c.dry_run);
    EXPECT_EQ(cl->dump_image, c.dump);
    EXPECT_EQ(cl->family, c.family);
    // Images are not counted here: --apply and --dump keep theirs in fields of their own, so the
    // machine's list holds nothing but --format.
    EXPECT_EQ(cl->machine.given.size(), c.formats);
    for (const auto& o : cl->machine.given) EXPECT_EQ(o.kind, machine::MachineOption::Kind::format);
  }
  // The reports in JSON, and the dump in sfdisk's form.
  for (const Args& args :
       {Args{"--apply", "l", "a.img", "--json"}, Args{"--json", "--apply", "-n", "l", "a.img"},
        Args{"--undo", "a.img", "--json"}}) {
    auto cl = cli::parse_command_line(args, error);
    ASSERT_TRUE(cl) << error;
    EXPECT_TRUE(cl->json);
  }
  auto sfdisk = cli::parse_command_line(Args{"--dump", "--sfdisk", "a.img"}, error);
  ASSERT_TRUE(sfdisk) << error;
  EXPECT_TRUE(sfdisk->sfdisk);
  // --sfdisk takes no value, so the word after it is still the image of --dump.
  EXPECT_EQ(sfdisk->dump_image, "a.img");

  // A word already used up is not used twice. In "--apply --dry-run l" the l becomes the layout,
  // which leaves no image, and in "--dump --family 350" the 350 belongs to --family, which leaves
  // none either. With --dump and --apply together, the conflict is reported rather than the extra
  // word b.img.
  const std::pair<Args, std::string> faults[] = {
      {{"--apply", "l"}, "--apply needs at least one image"},
      {{"--apply", "l", "--format", "raw"}, "--apply needs at least one image"},
      {{"--dump", "--format", "raw"}, "--dump needs an image"},
      {{"--dump", "a.img", "--create", "1G"},
       "--dump takes one image and nothing else (found '--create')"},
      {{"--apply", "l", "a.img", "--adapter", "1:350"},
       "--apply takes images only (found '--adapter 1:350'): each image is the disk on target 0 "
       "of an adapter of the layout's family"},
      {{"--apply", "l", "a.img", "--bogus"}, "--bogus: unknown option"},
      {{"--apply", "l", "a.img", "--keys", "k"},
       "--apply shows no screen: --mono, --keys and --screen do not go with it"},
      {{"--dump", "a.img", "b.img"}, "--dump takes one image and nothing else (found 'b.img')"},
      {{"--dump", "a.img", "--apply", "l", "b.img"},
       "--list, --undo, --dump and --apply do not go together"},
      {{"--dump", "a.img", "--family", "470"}, "--family 470: the adapter family is 480 or 350"},
      {{"--family", "350", "a.img"}, "--family goes only with --dump"},
      {{"--dry-run", "a.img"}, "--dry-run (-n, --no-act) goes only with --apply"},
      {{"-n", "a.img"}, "--dry-run (-n, --no-act) goes only with --apply"},
      {{"--sfdisk", "a.img"}, "--sfdisk goes only with --dump"},
      {{"--apply", "l", "a.img", "--sfdisk"}, "--sfdisk goes only with --dump"},
      {{"--dump", "--family", "350"}, "--dump needs an image"},
      {{"--apply", "--dry-run"}, "--apply needs a layout file"},
      {{"--apply", "--dry-run", "l"}, "--apply needs at least one image"},
      {{"--apply", "l", "--apply", "m", "a.img"}, "--apply is given twice"},
      {{"--dump", "a", "--dump", "b"}, "--dump is given twice"},
  };
  for (const auto& [args, message] : faults) {
    EXPECT_FALSE(cli::parse_command_line(args, error)) << message;
    EXPECT_EQ(error, message);
  }
}

}  // namespace

namespace {

// Without mtools, files= and label= are refused with their line before any
// image is opened, not image by image.
TEST(LayoutFile, FilesAndLabelNeedMtools) {
  ztest::TempDir dir;
  // Copied into a string before PATH changes, because setenv may invalidate the pointer getenv
  // returned.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", dir.path().c_str(), 1);
  std::string error;
  // PATH names only an empty folder during this call, so mcopy cannot be found. The result is
  // stored and PATH put back before anything is checked, so a failing check cannot leave the
  // process without its programs.
  const auto f = parse(kHead + "slot=0 type=DOS start=0 end=9 format=FAT12 label=A\n", error);
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_FALSE(f);
  // Checked before the second parse, which is handed the same string for its own message.
  EXPECT_EQ(error, "l:2: mcopy is not installed: files= and label= need mtools");
  // The same text passes once PATH is back, so the refusal came from the missing program alone.
  // This needs mtools installed where the tests run.
  EXPECT_TRUE(parse(kHead + "slot=0 type=DOS start=0 end=9 format=FAT12 label=A\n", error))
      << error;
}

}  // namespace
