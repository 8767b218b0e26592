/*
 * Runs the whole program once in this process on an emulated machine and reports each broken rule
 * as a line of text. RunAndCheck makes sparse image files in a temporary folder, builds adapters
 * and recording disks over them, feeds the key codes to zurar_main and then looks at the screen.
 * The recorded writes are collected while the machine still exists; block 0 is read back from the
 * files only after the machine is gone. CheckDiskWrites then judges each disk from its spec, its
 * writes in order and that final block. The platform and program state is global, so runs cannot
 * overlap and each one starts by resetting it.
 */
#include "fuzz/program_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

#include "app/app.h"
#include "app/partition_table.h"
#include "app/screens.h"
#include "controller/controller.h"
#include "image/disk_image.h"
#include "machine/description.h"
#include "machine/machine.h"
#include "machine/scsi_disk.h"
#include "platform/headless_presenter.h"
#include "platform/interrupts.h"
#include "platform/key_script.h"
#include "platform/keyboard.h"
#include "platform/pic.h"
#include "platform/presenter.h"
#include "platform/process.h"
#include "platform/script_keys.h"
#include "platform/video.h"
#include "ui/ui.h"

namespace zfuzz {
namespace {

// CheckScreen looks for this text in row 1 from column 2, so it must match what the program draws
// there character for character.
constexpr char kTitle[] = "Corvane Zurar Utility V1.4";

// ---- temporary folder ------------------------------------------------------

std::string TempRoot() {
  // An empty TMPDIR counts as unset.
  if (const char* t = std::getenv("TMPDIR"); t && t[0]) return t;
  // Memory-backed where there is one: images are made and synced per run.
  if (::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return "/tmp";
}

// Owns the folder for one run. An empty path() means it could not be made, and the caller must
// test for that before using it.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X characters in place, so templ holds the real name afterwards.
    std::string templ = TempRoot() + "/zurar-fuzz-XXXXXX";
    if (::mkdtemp(templ.data())) path_ = templ;
  }
  ~TempDir() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Makes a sparse image: ftruncate gives the size, and everything except block 0 reads as zeros.
// CheckDisk relies on those zeros when it judges writes to a read-only image.
bool MakeImage(const std::string& path, const DiskSpec& d) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, static_cast<off_t>(d.blocks * machine::kBlockSize)) == 0;
  // A disk of no blocks stays an empty file; writing block 0 would make it grow. A short write
  // counts as failure.
  if (ok && d.blocks > 0) ok = ::pwrite(fd, d.block0.data(), d.block0.size(), 0) == 512;
  ::close(fd);
  return ok;
}

bool ReadBlock0(const std::string& path, std::array<uint8_t, 512>& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::pread(fd, out.data(), out.size(), 0) == 512;
  ::close(fd);
  return ok;
}

// ---- what a run leaves -------------------------------------------------------

struct DiskRecord {
  // Points into the caller's MachineSpec, which must outlive the record and keep its disks vector
  // unchanged.
  const DiskSpec* spec;
  std::string path;
  std::vector<ztest::BlockWrite> writes;
  // Filled by RunAndCheck only after the machine is destroyed; zeros until then.
  std::array<uint8_t, 512> final_block0{};
};

// Gives a view of the bytes, not a copy, so the 512-byte buffer must live as long as the reference
// is used.
const struct BootSector& AsRecord(const uint8_t* bytes) {
  return *reinterpret_cast<const struct BootSector*>(bytes);
}

struct BlockRange {
  uint64_t first, end;  // [first, end)
  // An entry of length 0 holds no block, wherever its start says.
  bool overlaps(const BlockRange& o) const {
    // Half-open ranges that only touch do not overlap: [63, 9450) and [9450, 18900) share no
    // block.
    return first < end && o.first < o.end && first < o.end && o.first < end;
  }
};

BlockRange EntryBlocks(const PartitionEntry& e) {
  // The sum is made in 64 bits because a table read from fuzz input can hold any start and length;
  // in 32 bits a start of 0xFFFFFFFF with length 2 would wrap to 1.
  return {e.StartingSector, uint64_t{e.StartingSector} + e.PartitionLength};
}

bool SameEntry(const PartitionEntry& a, const PartitionEntry& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Entries of `table` that are not byte for byte an entry of `original`.
bool IsNewEntry(const PartitionEntry& e, const struct BootSector& original) {
  if (e.OSType == kTypeEmpty) return false;
  // The entry is compared with all four original slots, so one that merely moved to another slot
  // is not new. This spares odd entries that the input itself brought along from the range and
  // overlap checks.
  for (const PartitionEntry& o : original.Partition)
    if (SameEntry(e, o)) return false;
  return true;
}

// Judges one written block 0 against the block the disk started with, not against the previous
// write. Failures are appended to `f`, so one write can report several.
void CheckBlock0Write(const DiskRecord& d, const uint8_t* data, const char* what,
                      std::ostringstream& f) {
  const struct BootSector& before = AsRecord(d.spec->block0.data());
  const struct BootSector& rec = AsRecord(data);
  const std::string where =
      "disk " + std::to_string(d.spec->slot) + ":" + std::to_string(d.spec->target) + ", " + what;
  if (data[510] != 0x55 || data[511] != 0xAA) f << where << ": block 0 without the signature\n";
  // The first 446 bytes come before the partition table. If the original block was valid its own
  // loader must survive; otherwise the program's bootstrap must have been put there.
  const uint8_t* loader = BootSectorValid(&before) ? d.spec->block0.data() : bootstrap;
  if (std::memcmp(data, loader, 446) != 0) f << where << ": block 0 loader area changed\n";
  for (int n = 0; n < 4; ++n) {
    const PartitionEntry& e = rec.Partition[n];
    if (!IsNewEntry(e, before)) continue;
    BlockRange r = EntryBlocks(e);
    // The first 63 blocks are kept free of partitions. The end is exclusive, so an entry may end
    // exactly at the disk's block count.
    if (e.PartitionLength == 0 || r.first < 63 || r.end > d.spec->blocks)
      f << where << ": new entry " << n << " (blocks " << r.first << " to " << r.end
        << ") outside the disk of " << d.spec->blocks << " blocks\n";
    for (int k = 0; k < 4; ++k) {
      // Only new entries reach this loop, so two old entries that overlap each other are
      // tolerated. Two new ones that overlap are reported twice, once from each side.
      if (k == n || rec.Partition[k].OSType == kTypeEmpty) continue;
      if (r.overlaps(EntryBlocks(rec.Partition[k])))
        f << where << ": new entry " << n << " overlaps entry " << k << "\n";
    }
  }
}

// A block this system writes as the first block of a volume.
bool IsVolumeBootSector(const ztest::BlockWrite& w) {
  const uint8_t* b = w.data.data();
  uint32_t hidden;
  // The bytes are copied out because offset 28 of a byte buffer need not suit a uint32_t. The
  // value must equal the block's own address, so a boot sector copied to another place is not
  // taken for the start of a volume.
  std::memcpy(&hidden, b + 28, 4);
  return std::memcmp(b + 3, "MSDOS5.0", 8) == 0 && b[510] == 0x55 && b[511] == 0xAA &&
         hidden == w.lba;
}

// Walks the writes in order as a small state machine: a volume boot sector opens a volume, and the
// writes that follow must stay in its system area until another boot sector opens the next one.
// Changing the order of `writes` would change the verdict.
void CheckVolumeWrites(const DiskRecord& d, std::ostringstream& f) {
  const struct BootSector& before = AsRecord(d.spec->block0.data());
  const struct BootSector& after = AsRecord(d.final_block0.data());
  const std::string where =
      "disk " + std::to_string(d.spec->slot) + ":" + std::to_string(d.spec->target);
  bool in_volume = false;
  BlockRange volume{}, system{};
  for (size_t i = 0; i < d.writes.size(); ++i) {
    const ztest::BlockWrite& w = d.writes[i];
    // Block 0 writes have their own check in CheckDisk. They leave the current volume open.
    if (w.lba == 0) continue;
    if (w.lba >= d.spec->blocks) f << where << ": write at block " << w.lba << " past the disk\n";
    if (IsVolumeBootSector(w)) {
      uint32_t total;
      uint16_t per_fat;
      std::memcpy(&total, w.data.data() + 32, 4);
      std::memcpy(&per_fat, w.data.data() + 22, 2);
      in_volume = true;
      volume = {w.lba, w.lba + total};
      // The system area is the boot sector, two FATs and 32 blocks after them. With per_fat 10 and
      // a volume at 18900 it is [18900, 18953).
      system = {w.lba, w.lba + 1 + 2 * uint64_t{per_fat} + 32};
      // A volume in the first cylinder starts at block 63, so those 63 blocks are added back
      // before its end is tested. With 945-block cylinders, ten cylinders from the start give 9387
      // blocks, and 9387 + 63 = 9450 is a whole number of cylinders.
      const uint64_t waste = w.lba == 63 ? 63 : 0;
      if ((w.lba != 63 && w.lba % SectorsPerCylinder != 0) ||
          (total + waste) % SectorsPerCylinder != 0)
        f << where << ": volume at block " << w.lba << " of " << total
          << " blocks is not on whole cylinders\n";
      if (volume.end > d.spec->blocks)
        f << where << ": volume at block " << w.lba << " passes the disk's end\n";
      // A volume exactly where an entry of the table says is the user's
      // choice; any other must keep clear of the partitions that survived.
      // A partition created in the list is formatted before the list writes
      // the table; a run that ends inside the list (its keys used up) never
      // writes that table, so its volume is described by no table on disk.
      bool described = false;
      // Both tables count, since the volume may belong to an entry present at the start or to one
      // created during the run. Start and end must both match.
      for (const struct BootSector* t : {&before, &after})
        for (const PartitionEntry& e : t->Partition)
          described |= e.OSType != kTypeEmpty && EntryBlocks(e).first == volume.first &&
                       EntryBlocks(e).end == volume.end;
      const bool table_follows =
          std::any_of(d.writes.begin() + static_cast<std::ptrdiff_t>(i) + 1, d.writes.end(),
                      [](const ztest::BlockWrite& b) { return b.lba == 0; });
      if (!described && table_follows) {
        for (int n = 0; n < 4; ++n) {
          const PartitionEntry& e = before.Partition[n];
          // Only an entry with the same bytes in the same slot before and after the run counts as
          // surviving; the space of a deleted or changed partition may be reused.
          if (e.OSType == kTypeEmpty || !SameEntry(e, after.Partition[n])) continue;
          if (volume.overlaps(EntryBlocks(e)))
            f << where << ": volume at block " << w.lba << " overlaps surviving partition " << n
              << "\n";
        }
      }
      continue;
    }
    // Before the first boot sector no volume is open, so a write anywhere but block 0 is a
    // failure.
    if (!in_volume || w.lba < system.first || w.lba >= system.end)
      f << where << ": write at block " << w.lba
        << " outside block 0 and the volume being formatted\n";
  }
}

// Reads the screen as the run left it, so it must come after RunProgram and before anything resets
// the video state.
void CheckScreen(int status, std::ostringstream& f) {
  plat::ScreenState s = plat::video_snapshot();
  if (s.cursor_row < 0 || s.cursor_row >= plat::kRows || s.cursor_col < 0 ||
      s.cursor_col >= plat::kCols)
    f << "cursor outside the screen: " << s.cursor_row << "," << s.cursor_col << "\n";
  if (status == plat::kStatusNormal) return;  // the screen was cleared at the end
  // The size less one leaves out the terminating zero. One damaged character is enough, so the
  // loop stops at the first.
  for (size_t i = 0; i < sizeof kTitle - 1; ++i) {
    if (s.cells[1][2 + i].ch != static_cast<uint8_t>(kTitle[i])) {
      f << "title bar damaged\n";
      break;
    }
  }
  // The frame's top left corner may be the double-line or the single-line character of code page
  // 437.
  if (s.cells[0][0].ch != 0xC9 && s.cells[0][0].ch != 0xDA) f << "title bar frame damaged\n";
  // Row 24 holds a key-help line or, under a modal window, the rule.
  static const char* const kHelpLines[] = {
      "         \x11\xC4\xC4\xD9 Select     \x18\x19 UpDown     <F1>  Help       <ESC>  Exit             ",
      " <INS> Create  <DEL> Delete  \x11\xC4\xC4\xD9 Format  \x18\x19 Up Down  <F1> Help  <ESC> Exit     ",
      "         \x11\xC4\xC4\xD9 Format     \x18\x19 UpDown     <F1>  Help       <ESC>  Exit             ",
      // The read-only list's.
      "         \x18\x19 UpDown     <F1>  Help       <ESC>  Exit                             ",
      // The format question's: the keys that answer it.
      "         <Y>  Format the partition     <N> or <ESC>  Do not format              ",
      // The REBOOT notice's: the run ends with Ctrl+C there.
      "         <CTRL+C>  Exit                                                         ",
      "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
      "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
      "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD",
  };
  // The row is compared whole, trailing blanks included, so a changed help text in the program
  // needs the same change in the list above.
  std::string row;
  for (const plat::Cell& c : s.cells[24]) row += static_cast<char>(c.ch);
  if (std::none_of(std::begin(kHelpLines), std::end(kHelpLines),
                   [&](const char* l) { return row == l; }))
    f << "key-help line damaged: \"" << row << "\"\n";
}

// Joins the checks that need only the records of one disk; the machine no longer has to exist.
// Block 0 writes are numbered from 1 in the messages.
std::string CheckDisk(const DiskRecord& d) {
  std::ostringstream f;
  int n = 0;
  for (const ztest::BlockWrite& w : d.writes) {
    if (w.lba == 0)
      CheckBlock0Write(d, w.data.data(), ("block 0 write " + std::to_string(++n)).c_str(), f);
  }
  // A read-only image takes only writes of the bytes it holds (no change):
  // block 0 as made, zeros elsewhere.
  if (!d.spec->writable) {
    static const std::array<uint8_t, machine::kBlockSize> kZeros{};
    for (const ztest::BlockWrite& w : d.writes) {
      const bool as_made = w.lba == 0
                               ? std::equal(w.data.begin(), w.data.end(), d.spec->block0.begin())
                               : w.data == kZeros;
      if (!as_made) f << d.path << ": a read-only image was written at block " << w.lba << "\n";
    }
  }
  CheckVolumeWrites(d, f);
  return f.str();
}

// Gives null with `error` set on the first thing that fails. Adapters are added before disks
// because each disk is attached to the adapter found by its slot. One record per disk is appended
// to `disks`, pointing back into `spec`.
std::unique_ptr<machine::Machine> BuildMachine(const MachineSpec& spec, const std::string& dir,
                                               std::vector<DiskRecord>& disks, std::string& error) {
  auto m = std::make_unique<machine::Machine>();
  for (const auto& a : spec.adapters) {
    machine::AdapterConfig c;
    c.slot = a.slot;
    c.family = a.family;
    // Slots count from 1 and the table of lines from 0; the remainder wraps slots beyond the
    // table's length.
    c.irq = machine::kDefaultLines[(a.slot - 1) % std::size(machine::kDefaultLines)];
    // Each slot gets its own eight ports: slot 3 lands 16 above the default base.
    if (a.family == machine::Family::v350)
      c.base_port = static_cast<uint16_t>(machine::kDefault350Base + 8 * (a.slot - 1));
    if (!m->add_adapter(c, error)) return nullptr;
  }
  for (const DiskSpec& d : spec.disks) {
    std::string path =
        dir + "/disk" + std::to_string(d.slot) + "-" + std::to_string(d.target) + ".img";
    if (!MakeImage(path, d)) {
      error = "cannot make " + path;
      return nullptr;
    }
    image::DiskImage::Options o;
    o.read_only = !d.writable;
    auto image = image::DiskImage::open(path, o, error);
    if (!image) return nullptr;
    machine::Identity id{machine::kDirectAccess, false, machine::kDefaultVendor,
                         machine::kDefaultDiskProduct, machine::kDefaultRevision};
    machine::Adapter* a = m->adapter(d.slot);
    if (!a) {
      error = "no adapter for a disk";
      return nullptr;
    }
    auto disk = std::make_unique<ztest::RecordingDisk>(std::move(image), std::move(id));
    if (d.faulty_block >= 0) disk->inject_io_error(static_cast<uint32_t>(d.faulty_block));
    a->attach(d.target, std::move(disk));
    // The writes and the final block 0 stay empty here and are filled in after the run.
    disks.push_back({&d, path, {}, {}});
  }
  return m;
}

// Gives the program's exit status, whether it returns or leaves by throwing ProgramEnd. Other
// exceptions pass through to the caller.
int RunProgram(std::span<const uint8_t> codes) {
  std::vector<plat::ScriptStep> steps;
  steps.reserve(codes.size());
  for (uint8_t c : codes) {
    plat::ScriptStep s;
    // Each code is a step of its own, so an extended key, 0 and a scan code, takes two steps.
    s.codes = {c};
    steps.push_back(std::move(s));
  }
  // An earlier run in this process may have left anything in these globals. Without the resets a
  // failure could depend on the inputs before it and would not replay alone.
  plat::video_power_on(false);
  plat::reset_vectors();
  plat::pic_reset();
  ui_reset_state();
  controller_reset_state();
  app_reset_state();
  plat::HeadlessPresenter presenter;
  plat::ScriptKeySource keys(std::move(steps), nullptr);
  plat::set_presenter(&presenter);
  plat::set_key_source(&keys);
  plat::set_restart_waiter(nullptr);
  int status = plat::kStatusNormal;
  try {
    zurar_main();
  } catch (const plat::ProgramEnd& e) {
    status = e.status;
  }
  // The presenter and the key source are locals of this function, so the platform must drop its
  // pointers before they go out of scope.
  plat::set_key_source(nullptr);
  plat::set_presenter(nullptr);
  return status;
}

std::array<uint8_t, 512> SignedBlock0(
    std::initializer_list<std::pair<int, PartitionEntry>> entries) {
  std::array<uint8_t, 512> b{};
  std::memcpy(b.data(), bootstrap, 512);
  auto& rec = *reinterpret_cast<struct BootSector*>(b.data());
  // Only the listed slots are replaced; the others keep what the bootstrap image holds there.
  for (auto& [n, e] : entries) rec.Partition[n] = e;
  return b;
}

}  // namespace

PartitionEntry OwnEntry(uint8_t type, uint32_t s, uint32_t e) {
  PartitionEntry entry{};
  LocalPartitionInfo slot{};
  slot.OSType = type;
  slot.StartCyl = s;
  slot.EndCyl = e;
  // The program's own encoder fills the entry, so the test disks carry the same bytes that the
  // program would write for these cylinders.
  EncodePartitionEntry(&entry, &slot);
  return entry;
}

std::string CheckDiskWrites(const DiskSpec& disk, const std::vector<ztest::BlockWrite>& writes,
                            const std::array<uint8_t, 512>& final_block0) {
  // The record borrows `disk` and copies the writes. Its path is only a label for messages, as no
  // file is opened here.
  DiskRecord d{&disk, "disk " + std::to_string(disk.slot) + ":" + std::to_string(disk.target),
               writes, final_block0};
  return CheckDisk(d);
}

MachineSpec SmallMachine() {
  MachineSpec m;
  m.adapters = {{1, machine::Family::v480}, {3, machine::Family::v350}};
  DiskSpec empty;
  empty.slot = 1;
  empty.target = 0;
  empty.blocks = 945 * 40;
  DiskSpec used;
  used.slot = 1;
  used.target = 2;
  used.blocks = 945 * 60;
  PartitionEntry foreign = OwnEntry(0x83, 40, 49);
  used.block0 = SignedBlock0(
      {{0, OwnEntry(kTypeDOS12, 0, 9)}, {1, OwnEntry(kTypeZIDAZUR, 20, 29)}, {3, foreign}});
  // Block 18902, two past the start of cylinder 20 at block 18900, lies in the system area that a
  // format of that partition writes.
  used.faulty_block = 20 * 945 + 2;
  DiskSpec other;
  other.slot = 3;
  other.target = 1;
  other.blocks = 2048 * 30;
  other.block0 = SignedBlock0({{2, OwnEntry(kTypeZIDAZUR, 5, 14)}});
  DiskSpec locked;
  locked.slot = 3;
  locked.target = 4;
  locked.blocks = 2048 * 20;
  locked.block0 = SignedBlock0({{0, OwnEntry(kTypeZIDAZUR, 2, 9)}});
  locked.writable = false;
  m.disks = {empty, used, other, locked};
  return m;
}

std::string RunAndCheck(const MachineSpec& spec, std::span<const uint8_t> codes,
                        RunReport* report) {
  // Declared before the machine so that on every way out the folder is removed after the images in
  // it are closed.
  TempDir dir;
  if (dir.path().empty()) return "cannot make a temporary folder";
  std::vector<DiskRecord> disks;
  std::string error;
  auto m = BuildMachine(spec, dir.path(), disks, error);
  if (!m) return "machine: " + error;

  const int status = RunProgram(codes);
  std::ostringstream f;
  if (status != plat::kStatusNormal && status != plat::kStatusReboot &&
      status != plat::kStatusKeysExhausted)
    f << "run ended with status " << status << "\n";
  CheckScreen(status, f);

  for (DiskRecord& d : disks) {
    auto* disk =
        dynamic_cast<ztest::RecordingDisk*>(m->adapter(d.spec->slot)->target(d.spec->target));
    // The writes are copied now because the recording disks are destroyed with the machine below.
    d.writes = disk->writes();
  }
  m.reset();  // firmware stopped, images synced and unlocked
  for (DiskRecord& d : disks) {
    if (!ReadBlock0(d.path, d.final_block0)) {
      f << "cannot read back " << d.path << "\n";
      // The other disks are still checked; this one gets neither checks nor a note.
      continue;
    }
    f << CheckDiskWrites(*d.spec, d.writes, d.final_block0);
    if (report)
      report->notes.push_back(d.path.substr(dir.path().size() + 1) + ": " +
                              std::to_string(d.writes.size()) + " writes");
  }
  if (report) report->status = status;
  return f.str();
}

// Input bytes 68, 40, 7 give the codes 0, 0x48, 7: 68 % 64 is 4, the fifth table entry, while 40
// selects no key and passes 7 through raw. Keys listed twice in the table are chosen twice as
// often.
std::vector<uint8_t> KeysFromBytes(std::span<const uint8_t> bytes, size_t max_keys) {
  // Extended keys are 0 and the scan code.
  static const std::vector<uint8_t> kKeys[] = {
      {13},      {13},      {27},      {27},      {0, 0x48}, {0, 0x50}, {0, 0x50}, {0, 0x49},
      {0, 0x51}, {0, 0x47}, {0, 0x4F}, {0, 0x52}, {0, 0x52}, {0, 0x53}, {0, 0x3B}, {8},
      {0, 0x4B}, {0, 0x4D}, {'y'},     {'Y'},     {'n'},     {'N'},     {'P'},     {'S'},
      {'0'},     {'1'},     {'2'},     {'5'},     {'9'},     {'3'},     {' '},     {0, 0x3C},
  };
  constexpr size_t kCount = std::size(kKeys);
  std::vector<uint8_t> codes;
  size_t keys = 0;
  // The limit counts keys, not codes, and a key gives at most two codes, so 96 keys make at most
  // 192 codes.
  for (size_t i = 0; i < bytes.size() && keys < max_keys; ++i, ++keys) {
    const uint8_t b = bytes[i];
    if (b % 64 < kCount) {
      const auto& k = kKeys[b % 64];
      codes.insert(codes.end(), k.begin(), k.end());
    } else if (i + 1 < bytes.size()) {
      codes.push_back(bytes[++i]);
    }
  }
  return codes;
}

}  // namespace zfuzz
