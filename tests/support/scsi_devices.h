// Targets other than a disk on an image, for tests of how the program treats
// them: a CD-ROM drive (peripheral type 5) and a disk that never becomes
// ready (no medium).
#pragma once
#include "machine/scsi_target.h"

namespace ztest {

class CdRom : public machine::Target {
 public:
  CdRom();

 protected:
  uint8_t command(std::span<const uint8_t> cdb, std::vector<uint8_t>& data_in) override;
};

class NotReadyDisk : public machine::Target {
 public:
  NotReadyDisk();
  uint8_t check_blocks(uint32_t lba, uint32_t count, bool write) override;

 protected:
  uint8_t command(std::span<const uint8_t> cdb, std::vector<uint8_t>& data_in) override;
};

}  // namespace ztest
