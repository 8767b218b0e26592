/*
 * Two stand-alone targets that answer from fixed replies, with no image behind them: each command
 * is chosen by the first byte of its block, and what is not listed fails as an invalid opcode.
 */
#include "support/scsi_devices.h"

namespace ztest {

CdRom::CdRom()
    : machine::Target(machine::Identity{machine::kCdRom, true, machine::kDefaultVendor,
                                        "VIRTUAL CD-ROM", machine::kDefaultRevision}) {}

uint8_t CdRom::command(std::span<const uint8_t> cdb, std::vector<uint8_t>& data_in) {
  switch (cdb[0]) {
    case machine::scsi_op::kTestUnitReady:
      return good();
    case machine::scsi_op::kReadCapacity10:
      // A 650 MB disc of 2048-byte blocks.
      data_in = {0x00, 0x04, 0xF5, 0x3F, 0x00, 0x00, 0x08, 0x00};
      return good();
    default:
      return fail(machine::sense::kInvalidOpcode);
  }
}

NotReadyDisk::NotReadyDisk()
    : machine::Target(machine::Identity{machine::kDirectAccess, true, machine::kDefaultVendor,
                                        "EMPTY DRIVE", machine::kDefaultRevision}) {}

uint8_t NotReadyDisk::command(std::span<const uint8_t> cdb, std::vector<uint8_t>&) {
  switch (cdb[0]) {
    case machine::scsi_op::kTestUnitReady:
    case machine::scsi_op::kReadCapacity10:
      return fail(machine::sense::kMediumNotPresent);
    default:
      return fail(machine::sense::kInvalidOpcode);
  }
}

// Every range is refused, reads and writes alike, with the same sense as the commands above.
uint8_t NotReadyDisk::check_blocks(uint32_t, uint32_t, bool) {
  return fail(machine::sense::kMediumNotPresent);
}

}  // namespace ztest
