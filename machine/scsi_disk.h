// A SCSI disk on a disk image: TEST UNIT READY, INQUIRY, READ CAPACITY (10),
// REQUEST SENSE, MODE SENSE (6) (the header: write protection), and the adapter's block read and
// write. Tests can make chosen blocks fail with a medium error.
#pragma once
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "image/disk_image.h"
#include "machine/scsi_target.h"

namespace machine {

enum class IoFault { read, write, both };

class ScsiDisk : public Target {
 public:
  ScsiDisk(std::unique_ptr<image::DiskImage> image, Identity identity);

  image::DiskImage& image() { return *image_; }

  // Reads and/or writes of block `lba` fail (CHECK CONDITION, medium error)
  // until the faults are cleared.
  void inject_io_error(uint32_t lba, IoFault which = IoFault::both);
  void clear_faults();

  uint8_t check_blocks(uint32_t lba, uint32_t count, bool write) override;
  uint8_t read_block(uint32_t lba, std::span<uint8_t, kBlockSize> out) override;
  uint8_t write_block(uint32_t lba, std::span<const uint8_t, kBlockSize> in) override;
  bool flush() override;
  bool has_unflushed_writes() const override { return image_->needs_sync(); }
  // "IMAGE: why the first write failed" with how many failed; closes the image.
  std::string finish() override;

 protected:
  uint8_t command(std::span<const uint8_t> cdb, std::vector<uint8_t>& data_in) override;

 private:
  bool faulty(uint32_t lba, bool write) const;
  bool take_deferred_error();
  void note_failure(const std::string& why);

  std::unique_ptr<image::DiskImage> image_;
  mutable std::mutex m_;
  std::set<uint32_t> bad_reads_;
  std::set<uint32_t> bad_writes_;
  bool deferred_error_ = false;  // writes already reported good could not be made durable
  unsigned failures_ = 0;        // writes and flushes of the run that failed
  std::string first_failure_;
};

}  // namespace machine
