// Writing the partition table: one entry from one slot, and the whole table
// from the four slots, leaving the entries of unchanged slots as they are.
#include <cstring>

#include "app/mbr.h"

namespace {

// Cylinder bits 8 and 9 in bits 6 and 7, the sector number in bits 0 to 5.
uint8_t chs_cyl0(uint32_t cyl, uint8_t sector) {
  return static_cast<uint8_t>(((cyl >> 8) & 3) << 6 | sector);
}

}  // namespace

void EncodePartitionEntry(PartitionEntry* entry, LocalPartitionInfo* slot) {
  const uint32_t s = slot->StartCyl;
  const uint32_t e = slot->EndCyl;
  if (slot->OSType == kTypeEmpty) {
    std::memset(entry, 0, sizeof *entry);
    return;
  }
  // The boot indicator stays as it is.
  if (s == 0) {
    entry->StartHead = 1;
    entry->StartingSector = kSectorsPerTrack;  // the first track is skipped
  } else {
    entry->StartHead = 0;
    entry->StartingSector = s * SectorsPerCylinder;
  }
  entry->StartCyl0 = chs_cyl0(s, 1);
  entry->StartCyl1 = static_cast<uint8_t>(s & 0xFF);
  entry->OSType = slot->OSType;
  entry->EndHead = kHeadsPerCylinder - 1;
  entry->EndCyl0 = chs_cyl0(e, kSectorsPerTrack);
  entry->EndCyl1 = static_cast<uint8_t>(e & 0xFF);
  uint32_t length = (e - s + 1) * SectorsPerCylinder;
  if (s == 0) length -= kSectorsPerTrack;
  entry->PartitionLength = length;
  if (entry->OSType == kTypeDOS12 && length >= kFAT16MinLength) {
    entry->OSType = kTypeDOS16;
    slot->OSType = kTypeDOS16;
  }
}

int PartitionSlotChanged(const PartitionEntry* entry, const LocalPartitionInfo* slot) {
  uint32_t s = 0, e = 0;
  const uint8_t type = PartitionEntryCylinders(entry, &s, &e);
  if (type != slot->OSType) return 1;
  if (type == kTypeEmpty) return 0;
  return s != slot->StartCyl || e != slot->EndCyl;
}

void EncodePartitionTable(struct BootSector* record, LocalPartitionInfo slots[4]) {
  for (int n = 0; n < 4; ++n) {
    if (PartitionSlotChanged(&record->Partition[n], &slots[n])) {
      EncodePartitionEntry(&record->Partition[n], &slots[n]);
    }
  }
}
