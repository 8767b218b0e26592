/*
 * Dispatches one SCSI command and keeps the sense data of the latest outcome. execute() answers
 * INQUIRY and REQUEST SENSE itself and hands the rest to the virtual command(). Results go through
 * fail() or good(), which set the sense and return the matching status. Both take the sense mutex,
 * as last_sense() does, so none may be called with it held.
 */
#include "machine/scsi_target.h"

#include <algorithm>

namespace machine {
namespace {

// Text longer than the field is cut at `width`. `out` must already reach `at + width`.
void put_padded(std::vector<uint8_t>& out, size_t at, const std::string& text, size_t width) {
  for (size_t i = 0; i < width; ++i)
    out[at + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

constexpr size_t kInquiryLength = 36;
constexpr size_t kSenseLength = 18;

}  // namespace

uint8_t Target::execute(std::span<const uint8_t> cdb, std::vector<uint8_t>& data_in) {
  data_in.clear();
  // Checked before cdb[0] is read here and in the command() overrides.
  if (cdb.empty()) return fail(sense::kInvalidOpcode);
  switch (cdb[0]) {
    case scsi_op::kInquiry: {
      if (cdb.size() < 6) return fail(sense::kInvalidFieldInCdb);
      if ((cdb[1] & 0x01) != 0 || cdb[2] != 0)
        return fail(sense::kInvalidFieldInCdb);  // no vital product data pages
      std::vector<uint8_t> d(kInquiryLength, 0);
      d[0] = identity_.peripheral;
      d[1] = identity_.removable ? 0x80 : 0x00;
      d[2] = 0x02;  // SCSI-2
      d[3] = 0x02;  // response data format
      // Counts the bytes that follow byte 4: 36 - 5 = 31.
      d[4] = static_cast<uint8_t>(kInquiryLength - 5);
      put_padded(d, 8, identity_.vendor, 8);
      put_padded(d, 16, identity_.product, 16);
      put_padded(d, 32, identity_.revision, 4);
      // Byte 4 of the CDB is the most the initiator accepts; 0 gives no data and still succeeds.
      d.resize(std::min<size_t>(d.size(), cdb[4]));
      data_in = std::move(d);
      return good();
    }
    case scsi_op::kRequestSense: {
      if (cdb.size() < 6) return fail(sense::kInvalidFieldInCdb);
      std::vector<uint8_t> d(kSenseLength, 0);
      // Copied before good() below clears it, so a second REQUEST SENSE reports no error.
      Sense s = last_sense();
      d[0] = 0x70;  // current error, fixed format
      d[2] = s.key;
      d[7] = static_cast<uint8_t>(kSenseLength - 8);
      d[12] = s.asc;
      d[13] = s.ascq;
      d.resize(std::min<size_t>(d.size(), cdb[4]));
      data_in = std::move(d);
      return good();
    }
    default:
      return command(cdb, data_in);
  }
}

uint8_t Target::command(std::span<const uint8_t>, std::vector<uint8_t>&) {
  return fail(sense::kInvalidOpcode);
}

uint8_t Target::check_blocks(uint32_t, uint32_t, bool) { return fail(sense::kInvalidOpcode); }
uint8_t Target::read_block(uint32_t, std::span<uint8_t, kBlockSize>) {
  return fail(sense::kInvalidOpcode);
}
uint8_t Target::write_block(uint32_t, std::span<const uint8_t, kBlockSize>) {
  return fail(sense::kInvalidOpcode);
}

Sense Target::last_sense() const {
  std::lock_guard l(sense_mutex_);
  return sense_;
}

uint8_t Target::fail(Sense s) {
  std::lock_guard l(sense_mutex_);
  sense_ = s;
  return kStatusCheckCondition;
}

uint8_t Target::good() {
  std::lock_guard l(sense_mutex_);
  sense_ = sense::kNone;
  return kStatusGood;
}

}  // namespace machine
