// The disk scan over targets 0 to 6, the names it records, and measuring a
// disk with READ CAPACITY, on emulated adapters of both families.
#include <algorithm>
#include <string>
#include <vector>

#include "machine/scsi_target.h"
#include "on_machine.h"

namespace {

using namespace ztest;

// The last two kinds answer on the bus but must not be listed: one has another device type, the
// other fails its readiness test.
enum class Kind { disk, cdrom, not_ready };

struct TargetSpec {
  int target;
  Kind kind;
};

struct ScanCase {
  const char* what;
  std::vector<TargetSpec> targets;
  std::vector<int> disks;  // targets listed, in order
};

// The "disks at 1, 4 and 5" case attaches target 5 first, so the expected order comes from the
// scan and not from the order of attachment.
const ScanCase kScans[] = {
    {"disks at 2 and 5", {{2, Kind::disk}, {5, Kind::disk}}, {2, 5}},
    {"disks at 1, 4 and 5", {{5, Kind::disk}, {1, Kind::disk}, {4, Kind::disk}}, {1, 4, 5}},
    {"a CD-ROM is no disk", {{0, Kind::cdrom}, {3, Kind::disk}}, {3}},
    {"a target that is not ready", {{1, Kind::not_ready}, {6, Kind::disk}}, {6}},
    {"every target a disk",
     {{0, Kind::disk},
      {1, Kind::disk},
      {2, Kind::disk},
      {3, Kind::disk},
      {4, Kind::disk},
      {5, Kind::disk},
      {6, Kind::disk}},
     {0, 1, 2, 3, 4, 5, 6}},
    {"nothing at all", {}, {}},
};

class DiskScan : public OnMachine {};

TEST_F(DiskScan, TableOfTargets) {
  for (Family family : {Family::v480, Family::v350}) {
    for (const ScanCase& c : kScans) {
      SCOPED_TRACE(c.what);
      Fresh();
      m().add_adapter(2, family);
      for (const TargetSpec& t : c.targets) {
        if (t.kind == Kind::disk)
          m().add_disk(2, t.target, 100,
                       DiskOptions().named("VEND" + std::to_string(t.target), "MODEL X"));
        if (t.kind == Kind::cdrom) m().add_cdrom(2, t.target);
        if (t.kind == Kind::not_ready) m().add_not_ready(2, t.target);
      }
      // The order matters: InitControllers fills the record, SetOS installs the interrupt handler
      // from it, and LocateDisks then sends its commands through that adapter.
      InitControllers();
      SetOS(0);
      // Stale values from an earlier scan must not survive.
      Controllers[0].NumberOfDisks = 9;
      LocateDisks(0);
      const ControllerInfo& r = Controllers[0];
      ASSERT_EQ(r.NumberOfDisks, c.disks.size());
      // DevicePos is packed by list position, while DeviceType and DeviceName are indexed by
      // target. With disks at 2 and 5, DevicePos[0] is 2 and DevicePos[1] is 5.
      for (size_t k = 0; k < c.disks.size(); k++) EXPECT_EQ(r.DevicePos[k], c.disks[k]) << k;
      for (int t = 0; t < 7; t++) {
        bool is_disk = std::find(c.disks.begin(), c.disks.end(), t) != c.disks.end();
        // An empty target, a CD-ROM and a disk that is not ready all end up as 0x7F, so the record
        // does not tell them apart.
        EXPECT_EQ(r.DeviceType[t], is_disk ? 0x00 : 0x7F) << t;
        if (is_disk) {
          // Only the first two words are kept: vendor "VEND2" and product "MODEL X" give "VEND2
          // MODEL " with a trailing blank.
          EXPECT_EQ(std::string(r.DeviceName[t]), "VEND" + std::to_string(t) + " MODEL ") << t;
        }
      }
      EXPECT_EQ(r.DeviceType[7], 0) << "target 7 is never probed";
      // The handler is removed before the next round replaces the machine it was installed for.
      RestoreOS(0);
    }
  }
}

TEST_F(DiskScan, NamesFromInquiryFields) {
  const struct {
    const char* vendor;
    const char* product;
    const char* name;
  } cases[] = {
      {"ACME", "DISK 100", "ACME DISK "},
      {"ACMEACME", "DISK 100", "ACMEACMEDISK 100 "},  // eight vendor bytes run into the product
      {"  LEAD", "   SPACES  ", "LEAD SPACES "},
  };
  m().add_adapter(1, Family::v480);
  // The case index doubles as the SCSI target, so name t can be looked up directly in the record
  // after a single scan.
  for (int t = 0; t < 3; t++)
    m().add_disk(1, t, 64, DiskOptions().named(cases[t].vendor, cases[t].product));
  InitControllers();
  SetOS(0);
  LocateDisks(0);
  for (int t = 0; t < 3; t++)
    EXPECT_EQ(std::string(Controllers[0].DeviceName[t]), cases[t].name) << t;
}

// A disk whose READ CAPACITY answer is given, or that fails it.
class CapacityDisk : public machine::Target {
 public:
  // Takes the last block address, not the number of blocks; a disk of n blocks is made with n - 1.
  // When fails is set the address is not used.
  CapacityDisk(uint32_t last, bool fails)
      : Target(machine::Identity{machine::kDirectAccess, false, "CAP", "DISK", ""}),
        last_(last),
        fails_(fails) {}

 protected:
  // Answers just the two commands that measuring needs and refuses others that reach it with a
  // sense code, so an unexpected command shows up as a failure.
  uint8_t command(std::span<const uint8_t> cdb, std::vector<uint8_t>& data_in) override {
    if (cdb[0] == machine::scsi_op::kTestUnitReady) return good();
    if (cdb[0] == machine::scsi_op::kReadCapacity10) {
      // The failure returns before data_in is filled, so the caller receives no new capacity bytes
      // and anything in its buffer is left from earlier.
      if (fails_) return fail(machine::sense::kMediumNotPresent);
      // The reply is big-endian: four bytes of last block address, then the block length 00 00 02
      // 00, which is 512.
      data_in = {uint8_t(last_ >> 24),
                 uint8_t(last_ >> 16),
                 uint8_t(last_ >> 8),
                 uint8_t(last_),
                 0,
                 0,
                 2,
                 0};
      return good();
    }
    return fail(machine::sense::kInvalidOpcode);
  }

 private:
  uint32_t last_;
  bool fails_;
};

TEST_F(DiskScan, CapacityInWholeCylindersOfTheFamily) {
  // The result is (last + 1) / (sectors * heads), rounded down. For last = 0x1FFFFF that is
  // 2097152 / 945 = 2219 on a 480 and 2097152 / 2048 = 1024 on a 350. Last = 943 means 944 blocks,
  // one short of a cylinder, so 0. For 0xFFFFFFFF the sum needs more than 32 bits; wrapped to 0 it
  // would give no cylinders instead of 4544938.
  const struct {
    Family family;
    uint32_t last;
    unsigned long cylinders;
  } cases[] = {
      {Family::v480, 0x001FFFFF, 2219},
      {Family::v350, 0x001FFFFF, 1024},
      {Family::v480, 999999, 1058},
      {Family::v480, 943, 0},  // less than one cylinder
      {Family::v480, 944, 1},
      {Family::v350, 0x003FFFFF, 2048},
      {Family::v480, 0x003FFFFF, 4438},
      {Family::v480, 0xFFFFFFFF, 4544938},  // 2^32 blocks, no overflow
      {Family::v350, 0xFFFFFFFF, 2097152},
      {Family::v480, 0xFFFFFFFE, 4544938},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last);
    Fresh();
    // The adapter takes ownership of the disk. A new pair is built for each case because both the
    // family and the capacity change.
    m().add_adapter(1, c.family).attach(3, std::make_unique<CapacityDisk>(c.last, false));
    InitControllers();
    SetOS(0);
    EXPECT_EQ(ReadDiskCapacity(0, 3), c.cylinders);
  }
}

TEST_F(DiskScan, RealDiskImageIsMeasured) {
  m().add_adapter(1, Family::v480);
  // The last block is 0x1FFFFF, the same as in the first row of the table above, so a real image
  // must also give 2219 cylinders.
  m().add_disk(1, 0, 0x200000);  // 2097152 blocks, sparse
  InitControllers();
  SetOS(0);
  EXPECT_EQ(ReadDiskCapacity(0, 0), 2219u);
}

TEST_F(DiskScan, FailedReadCapacityGivesZero) {
  m().add_adapter(1, Family::v480).attach(2, std::make_unique<CapacityDisk>(0, true));
  m().add_disk(1, 0, 0x200000);
  InitControllers();
  SetOS(0);
  // A good answer from another disk is in the buffer before the failure.
  EXPECT_EQ(ReadDiskCapacity(0, 0), 2219u);
  // A stale buffer would give 2219 again here, so the zero shows that the status is checked before
  // the bytes are used.
  EXPECT_EQ(ReadDiskCapacity(0, 2), 0u);
  // The same through an error status of the adapter, and on an empty target.
  m().adapter(1).inject_status(0x02, machine::CommandMatch::scsi(0x25, 0), 1);
  EXPECT_EQ(ReadDiskCapacity(0, 0), 0u);
  EXPECT_EQ(ReadDiskCapacity(0, 5), 0u);
  // The status was injected for one command only, so the same disk measures correctly again and
  // the failures have left nothing behind.
  EXPECT_EQ(ReadDiskCapacity(0, 0), 2219u);
}

TEST_F(DiskScan, InquiryFailureIsMinusOne) {
  m().add_adapter(1, Family::v350);
  m().add_disk(1, 1, 64);
  m().add_cdrom(1, 2);
  InitControllers();
  SetOS(0);
  EXPECT_EQ(DoSCSIInquiryForDisk(0, 1), 0);
  // A successful inquiry returns the device type, 0 for a disk and 0x05 for a CD-ROM. A failure
  // therefore needs a value outside the types, and -1 is used.
  EXPECT_EQ(DoSCSIInquiryForDisk(0, 2), 0x05);
  EXPECT_EQ(DoSCSIInquiryForDisk(0, 4), -1);  // nothing there
  // SCSITestUnitReady passes the adapter's own status through, so a caller can tell an absent
  // target from one that refuses. The inquiry above gives only -1 for the same target.
  EXPECT_EQ(SCSITestUnitReady(0, 4), machine::kStatusSelectionTimeout);
}

}  // namespace
