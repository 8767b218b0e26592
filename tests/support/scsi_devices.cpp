#include "support/scsi_devices.h"

namespace machine {

CdRom::CdRom()
    : Target(Identity{kCdRom, true, kDefaultVendor, "VIRTUAL CD-ROM", kDefaultRevision}) {}

uint8_t CdRom::command(std::span<const uint8_t> cdb, std::vector<uint8_t>& data_in) {
  switch (cdb[0]) {
    case scsi_op::kTestUnitReady:
      return good();
    case scsi_op::kReadCapacity10:
      // A 650 MB disc of 2048-byte blocks.
      data_in = {0x00, 0x04, 0xF5, 0x3F, 0x00, 0x00, 0x08, 0x00};
      return good();
    default:
      return fail(sense::kInvalidOpcode);
  }
}

NotReadyDisk::NotReadyDisk()
    : Target(Identity{kDirectAccess, true, kDefaultVendor, "EMPTY DRIVE", kDefaultRevision}) {}

uint8_t NotReadyDisk::command(std::span<const uint8_t> cdb, std::vector<uint8_t>&) {
  switch (cdb[0]) {
    case scsi_op::kTestUnitReady:
    case scsi_op::kReadCapacity10:
      return fail(sense::kMediumNotPresent);
    default:
      return fail(sense::kInvalidOpcode);
  }
}

uint8_t NotReadyDisk::check_blocks(uint32_t, uint32_t, bool) {
  return fail(sense::kMediumNotPresent);
}

}  // namespace machine
