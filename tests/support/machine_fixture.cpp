/*
 * Builds a machine for a test out of adapters and disks whose contents are image files in a
 * temporary folder. An adapter has to be added before anything is attached to its slot. The
 * add_disk calls end in add_disk_file(), which wraps the image's store in a recording and a fault
 * layer and keeps their shared state in logs_ and faults_ by slot and target. The reading methods
 * go through disk(), so asking about a place without a disk throws.
 */
#include "support/machine_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "doubles/faulty_store.h"
#include "doubles/recording_disk.h"
#include "doubles/recording_store.h"
#include "image/disk_image.h"
#include "machine/description.h"
#include "support/files.h"
#include "support/scsi_devices.h"

namespace ztest {

TestMachine::TestMachine() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset and gives /tmp.
  std::string templ = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/zurar-test-XXXXXX";
  if (!::mkdtemp(templ.data())) throw std::runtime_error("cannot create a temporary folder");
  dir_ = templ;
  machine_ = std::make_unique<machine::Machine>();
}

TestMachine::~TestMachine() {
  // The machine goes first, because its disks work on files in the folder removed next.
  machine_.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

machine::Adapter& TestMachine::add_adapter(int slot, machine::Family family,
                                           AdapterOptions options) {
  machine::AdapterConfig c;
  c.slot = slot;
  c.family = family;
  c.primary = options.primary;
  // Only a negative irq asks for the default; 0 is taken as given. Slot 1 gets the first entry of
  // kDefaultLines, and slots past the table's end start over.
  c.irq = options.irq >= 0 ? options.irq
                           : machine::kDefaultLines[(slot - 1) % std::size(machine::kDefaultLines)];
  if (family == machine::Family::v350) {
    // Base 0 means the default here, 8 ports per slot: slot 1 gets kDefault350Base and slot 3 gets
    // 16 above it. Other families receive the 0 unchanged.
    c.base_port = options.base ? options.base
                               : static_cast<uint16_t>(machine::kDefault350Base + 8 * (slot - 1));
  } else {
    c.base_port = options.base;
  }
  c.restart_needed = options.restart_needed;
  std::string error;
  machine::Adapter* a = machine_->add_adapter(c, error);
  if (!a) throw std::runtime_error("add_adapter: " + error);
  return *a;
}

std::string TestMachine::image_path(int slot, int target) {
  return disk(slot, target).image().path();
}

std::string TestMachine::make_image(const std::string& name, uint64_t bytes,
                                    std::span<const uint8_t> block0) const {
  return ztest::make_image(dir_ + "/" + name, bytes, block0);
}

machine::ScsiDisk& TestMachine::add_disk(int slot, int target, uint64_t blocks,
                                         DiskOptions options) {
  return add_disk(slot, target, {}, blocks, std::move(options));
}

machine::ScsiDisk& TestMachine::add_disk(int slot, int target, std::span<const uint8_t> block0,
                                         uint64_t blocks, DiskOptions options) {
  std::string path =
      make_image("slot" + std::to_string(slot) + "-target" + std::to_string(target) + ".img",
                 blocks * machine::kBlockSize, block0);
  return add_disk_file(slot, target, path, std::move(options));
}

machine::ScsiDisk& TestMachine::add_disk_file(int slot, int target, const std::string& path,
                                              DiskOptions options) {
  auto faults = std::make_shared<StoreFaults>();
  auto log = std::make_shared<StoreLog>();
  image::DiskImage::Options o;
  // The recorder is outermost, the faults lie beneath it and the image's own store is innermost,
  // so a call reaches the recorder before a fault can act on it. Capturing the pointers by value
  // makes the layers share their state with the maps filled below.
  o.layer_store = [faults, log](std::unique_ptr<image::BlockStore> own) {
    return std::make_unique<RecordingStore>(std::make_unique<FaultyStore>(std::move(own), faults),
                                            log);
  };
  o.read_only = !options.writable;
  std::string error;
  auto image = image::DiskImage::open(path, o, error);
  if (!image) throw std::runtime_error("add_disk: " + error);
  machine::Identity id{machine::kDirectAccess, false,
                       options.vendor.empty() ? machine::kDefaultVendor : options.vendor,
                       options.product.empty() ? machine::kDefaultDiskProduct : options.product,
                       machine::kDefaultRevision};
  // writes() later recognises a RecordingDisk by its type, so record_writes has to be chosen here.
  std::unique_ptr<machine::ScsiDisk> disk =
      options.record_writes ? std::make_unique<RecordingDisk>(std::move(image), std::move(id))
                            : std::make_unique<machine::ScsiDisk>(std::move(image), std::move(id));
  // Taken before the move: the adapter becomes the owner, but the disk itself stays where it is in
  // memory.
  machine::ScsiDisk& ref = *disk;
  adapter(slot).attach(target, std::move(disk));
  // A later disk at the same place replaces both entries, so faults() and the logs then speak of
  // the newer one.
  faults_[{slot, target}] = faults;
  logs_[{slot, target}] = log;
  return ref;
}

machine::Target& TestMachine::add_cdrom(int slot, int target) {
  auto t = std::make_unique<ztest::CdRom>();
  machine::Target& ref = *t;
  adapter(slot).attach(target, std::move(t));
  return ref;
}

machine::Target& TestMachine::add_not_ready(int slot, int target) {
  auto t = std::make_unique<ztest::NotReadyDisk>();
  machine::Target& ref = *t;
  adapter(slot).attach(target, std::move(t));
  return ref;
}

// The entries in faults_ and logs_ stay behind; their accessors call disk() first and so do not
// hand out those of a removed disk.
void TestMachine::remove_target(int slot, int target) { adapter(slot).attach(target, nullptr); }

machine::Adapter& TestMachine::adapter(int slot) {
  machine::Adapter* a = machine_->adapter(slot);
  if (!a) throw std::runtime_error("no adapter in slot " + std::to_string(slot));
  return *a;
}

machine::ScsiDisk& TestMachine::disk(int slot, int target) {
  // The cast gives null for an empty place as well as for a target of another type, such as a
  // CD-ROM, so both throw.
  auto* d = dynamic_cast<machine::ScsiDisk*>(adapter(slot).target(target));
  if (!d)
    throw std::runtime_error("no disk at slot " + std::to_string(slot) + " target " +
                             std::to_string(target));
  return *d;
}

// Reads the image file through a descriptor of its own, past the machine, so the fault and
// recording layers do not see it. Block 2 starts at byte 2 * kBlockSize; a block beyond the end of
// the file comes up short and throws.
machine::Block TestMachine::read_block(int slot, int target, uint64_t lba) {
  machine::Block b{};
  std::string path = image_path(slot, target);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("read_block: cannot open " + path);
  ssize_t n = ::pread(fd, b.data(), b.size(), static_cast<off_t>(lba * machine::kBlockSize));
  ::close(fd);
  if (n != static_cast<ssize_t>(b.size())) throw std::runtime_error("read_block: short read");
  return b;
}

std::vector<BlockWrite> TestMachine::writes(int slot, int target) {
  const auto* recording = dynamic_cast<const RecordingDisk*>(&disk(slot, target));
  // An empty result can mean that nothing was written or that the disk was added without
  // record_writes.
  return recording ? recording->writes() : std::vector<BlockWrite>{};
}

std::vector<uint64_t> TestMachine::stored_writes(int slot, int target) {
  disk(slot, target);  // there must be one
  return logs_.at({slot, target})->writes();
}

std::vector<size_t> TestMachine::syncs(int slot, int target) {
  disk(slot, target);  // there must be one
  return logs_.at({slot, target})->syncs();
}

StoreFaults& TestMachine::faults(int slot, int target) {
  // Called for its check alone. The result is the object the store layer holds, so a change made
  // through it reaches the attached disk.
  disk(slot, target);
  return *faults_.at({slot, target});
}

}  // namespace ztest
