/*
 * Serves an adapter's block reads and writes and a few SCSI commands from a disk image, turning
 * image failures into sense data. A failed flush() leaves a deferred error that the next command()
 * or check_blocks() reports once, while failed writes and flushes are also counted for the report
 * of finish(). The mutex guards that bookkeeping and the injected faults; the image's reads,
 * writes, sync and close run without it.
 */
#include "machine/scsi_disk.h"

#include <algorithm>

namespace machine {

ScsiDisk::ScsiDisk(std::unique_ptr<image::DiskImage> image, Identity identity)
    : Target(std::move(identity)), image_(std::move(image)) {}

void ScsiDisk::inject_io_error(uint32_t lba, IoFault which) {
  std::lock_guard l(m_);
  // Each test excludes only the opposite kind, so IoFault::both enters the block in both sets.
  if (which != IoFault::write) bad_reads_.insert(lba);
  if (which != IoFault::read) bad_writes_.insert(lba);
}

void ScsiDisk::clear_faults() {
  std::lock_guard l(m_);
  bad_reads_.clear();
  bad_writes_.clear();
}

bool ScsiDisk::faulty(uint32_t lba, bool write) const {
  std::lock_guard l(m_);
  return write ? bad_writes_.contains(lba) : bad_reads_.contains(lba);
}

bool ScsiDisk::take_deferred_error() {
  std::lock_guard l(m_);
  // Read and cleared under one lock, so two threads cannot both report the same failure.
  return std::exchange(deferred_error_, false);
}

uint8_t ScsiDisk::command(std::span<const uint8_t> cdb, std::vector<uint8_t>& data_in) {
  // The error belongs to earlier writes already answered as good; the command that meets it is not
  // carried out.
  if (take_deferred_error()) return fail(sense::kWriteError);
  switch (cdb[0]) {
    case scsi_op::kTestUnitReady:
      return good();
    case scsi_op::kReadCapacity10: {
      if (cdb.size() < 10) return fail(sense::kInvalidFieldInCdb);
      // The address of the last block, not the count: a 512M image has 1048576 blocks and answers
      // 0x000FFFFF. The four bytes after it are the block length, 0x200.
      uint32_t last = static_cast<uint32_t>(image_->blocks() - 1);  // blocks() is at most 2^32
      data_in = {static_cast<uint8_t>(last >> 24),
                 static_cast<uint8_t>(last >> 16),
                 static_cast<uint8_t>(last >> 8),
                 static_cast<uint8_t>(last),
                 0x00,
                 0x00,
                 0x02,
                 0x00};
      return good();
    }
    case scsi_op::kModeSense6: {
      // The header tells a read-only image before a write is refused.
      if (cdb.size() < 6) return fail(sense::kInvalidFieldInCdb);
      // The first byte counts the bytes that follow it, hence 3 for a header of 4.
      data_in = {static_cast<uint8_t>(kModeHeaderLength - 1), 0x00,
                 image_->read_only() ? kModeWriteProtected : uint8_t{0x00}, 0x00};
      // cdb[4] is the room the initiator allows; the data is only ever shortened to it, and 0
      // gives no data but still succeeds.
      data_in.resize(std::min<size_t>(data_in.size(), cdb[4]));
      return good();
    }
    default:
      return fail(sense::kInvalidOpcode);
  }
}

// A write to a read-only image is refused block by block (write_block()):
// a block written with what it already holds changes nothing and is taken.
uint8_t ScsiDisk::check_blocks(uint32_t lba, uint32_t count, bool) {
  if (take_deferred_error()) return fail(sense::kWriteError);
  // Added in 64 bits, because in 32 bits block 0xFFFFFFFF with a count of 2 would wrap to 1 and
  // pass.
  if (uint64_t{lba} + count > image_->blocks()) return fail(sense::kLbaOutOfRange);
  return good();
}

uint8_t ScsiDisk::read_block(uint32_t lba, std::span<uint8_t, kBlockSize> out) {
  if (faulty(lba, false) || !image_->read(lba, out)) return fail(sense::kUnrecoveredReadError);
  return good();
}

uint8_t ScsiDisk::write_block(uint32_t lba, std::span<const uint8_t, kBlockSize> in) {
  if (faulty(lba, true)) {
    note_failure("block " + std::to_string(lba) + " could not be written: medium error");
    return fail(sense::kWriteError);
  }
  if (!image_->write(lba, in)) {
    note_failure(image_->last_failure());
    return fail(image_->read_only() ? sense::kWriteProtected : sense::kWriteError);
  }
  return good();
}

bool ScsiDisk::flush() {
  if (image_->sync()) return true;
  // note_failure() locks m_ itself, so it must run before the lock below is taken; the mutex is
  // not recursive.
  note_failure(image_->last_failure());
  std::lock_guard l(m_);
  deferred_error_ = true;
  return false;
}

void ScsiDisk::note_failure(const std::string& why) {
  std::lock_guard l(m_);
  // Later failures only raise the count, so the report gives the reason of the first.
  if (failures_++ == 0) first_failure_ = why;
}

std::string ScsiDisk::finish() {
  // Closing comes before the count is looked at, so that a failure in this last step is in the
  // report too.
  if (!image_->close()) note_failure(image_->last_failure());
  std::lock_guard l(m_);
  if (failures_ == 0) return {};
  std::string report = image_->path() + ": " + first_failure_;
  if (failures_ > 1) report += " (" + std::to_string(failures_) + " writes failed in all)";
  return report;
}

}  // namespace machine
