// Where an entry lies: the cylinders it occupies and the size it is listed
// with, and the slot the editor loads from it.
#include <algorithm>

#include "app/mbr.h"

uint8_t PartitionEntryCylinders(const PartitionEntry* entry, uint32_t* StartCyl, uint32_t* EndCyl) {
  if (entry->OSType == kTypeEmpty) return kTypeEmpty;
  if (IsOwnPartitionEntry(entry)) return DecodePartitionEntry(entry, StartCyl, EndCyl);
  if (entry->PartitionLength == 0) {
    // Block fields left empty, as by tools that only wrote cylinder bytes:
    // those bytes are all there is, taken from the lower to the higher.
    uint32_t s = 0, e = 0;
    DecodePartitionEntry(entry, &s, &e);
    *StartCyl = std::min(s, e);
    *EndCyl = std::max(s, e);
    return entry->OSType;
  }
  // Another tool's cylinder bytes count in its own geometry, or say
  // 1023/254/63 for anything past 8 GB; only the block fields tell where
  // the blocks are.
  const uint64_t first = entry->StartingSector;
  *StartCyl = static_cast<uint32_t>(first / SectorsPerCylinder);
  *EndCyl = static_cast<uint32_t>((first + entry->PartitionLength - 1) / SectorsPerCylinder);
  return entry->OSType;
}

uint32_t PartitionEntryMegabytes(const PartitionEntry* entry) {
  if (entry->OSType == kTypeEmpty) return 0;
  if (IsOwnPartitionEntry(entry) || entry->PartitionLength == 0) {
    uint32_t s = 0, e = 0;
    PartitionEntryCylinders(entry, &s, &e);
    return PartitionMegabytes(s, e);
  }
  return entry->PartitionLength / kBlocksPerMegabyte;
}

void LoadPartitionSlot(const PartitionEntry* entry, LocalPartitionInfo* slot) {
  slot->Created = 0;
  slot->OSType = PartitionEntryCylinders(entry, &slot->StartCyl, &slot->EndCyl);
}
