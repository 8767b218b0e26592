// What sits on an adapter's SCSI target: the commands that come through the
// pass-through request, and the adapter's own 512-byte block read and write.
// The base class answers INQUIRY and REQUEST SENSE and keeps the sense data
// of the last failed command; devices answer the rest.
#pragma once
#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "image/block.h"

namespace machine {

// A target's blocks are its image's.
using image::Block;
using image::kBlockSize;

// Completion statuses an adapter leaves in mailbox byte 7.
inline constexpr uint8_t kStatusGood = 0x00;
inline constexpr uint8_t kStatusCheckCondition = 0x02;  // the target failed it; see its sense data
inline constexpr uint8_t kStatusSelectionTimeout = 0x11;  // no device at the target
inline constexpr uint8_t kStatusMemoryFault = 0x1B;       // transfer address outside memory

// Peripheral device types (INQUIRY byte 0).
inline constexpr uint8_t kDirectAccess = 0x00;
inline constexpr uint8_t kCdRom = 0x05;

// SCSI operation codes the targets answer.
namespace scsi_op {
inline constexpr uint8_t kTestUnitReady = 0x00;
inline constexpr uint8_t kRequestSense = 0x03;
inline constexpr uint8_t kInquiry = 0x12;
inline constexpr uint8_t kModeSense6 = 0x1A;
inline constexpr uint8_t kReadCapacity10 = 0x25;
}  // namespace scsi_op

// MODE SENSE (6): the mode parameter header alone (no block descriptor, no
// pages), whose device-specific byte carries the write-protect bit.
inline constexpr size_t kModeHeaderLength = 4;
inline constexpr uint8_t kModeWriteProtected = 0x80;

struct Sense {
  uint8_t key = 0;
  uint8_t asc = 0;
  uint8_t ascq = 0;
  bool operator==(const Sense&) const = default;
};

namespace sense {
inline constexpr Sense kNone{};
inline constexpr Sense kMediumNotPresent{0x02, 0x3A, 0x00};
inline constexpr Sense kUnrecoveredReadError{0x03, 0x11, 0x00};
inline constexpr Sense kWriteError{0x03, 0x0C, 0x00};
inline constexpr Sense kWriteProtected{0x07, 0x27, 0x00};
inline constexpr Sense kInvalidOpcode{0x05, 0x20, 0x00};
inline constexpr Sense kLbaOutOfRange{0x05, 0x21, 0x00};
inline constexpr Sense kInvalidFieldInCdb{0x05, 0x24, 0x00};
}  // namespace sense

struct Identity {
  uint8_t peripheral = kDirectAccess;  // qualifier 0 and the device type
  bool removable = false;
  std::string vendor;    // up to 8 characters, blank-padded in INQUIRY data
  std::string product;   // up to 16
  std::string revision;  // up to 4
};

// Width of the INQUIRY data's product field.
inline constexpr size_t kProductFieldWidth = 16;

inline constexpr const char* kDefaultVendor = "ZURAR";
inline constexpr const char* kDefaultDiskProduct = "VIRTUAL DISK";
inline constexpr const char* kDefaultRevision = "1.0";

class Target {
 public:
  explicit Target(Identity identity) : identity_(std::move(identity)) {}
  virtual ~Target() = default;
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  // One SCSI command. Data for the initiator goes to `data_in` (the adapter
  // moves as much of it as the request's byte count allows).
  uint8_t execute(std::span<const uint8_t> cdb, std::vector<uint8_t>& data_in);

  // The adapter's block commands: first the whole range is checked (nothing
  // moves when it fails), then one block at a time.
  virtual uint8_t check_blocks(uint32_t lba, uint32_t count, bool write);
  virtual uint8_t read_block(uint32_t lba, std::span<uint8_t, kBlockSize> out);
  virtual uint8_t write_block(uint32_t lba, std::span<const uint8_t, kBlockSize> in);

  // Makes written blocks durable; false when that failed.
  virtual bool flush() { return true; }
  virtual bool has_unflushed_writes() const { return false; }

  // Makes written blocks durable for the last time, at the end of the run,
  // and says what went wrong with the run's writes: empty when nothing did.
  virtual std::string finish() { return {}; }

  const Identity& identity() const { return identity_; }
  Sense last_sense() const;

 protected:
  // Commands other than INQUIRY and REQUEST SENSE.
  virtual uint8_t command(std::span<const uint8_t> cdb, std::vector<uint8_t>& data_in);
  uint8_t fail(Sense s);
  uint8_t good();

 private:
  Identity identity_;
  mutable std::mutex sense_mutex_;
  Sense sense_;
};

}  // namespace machine
