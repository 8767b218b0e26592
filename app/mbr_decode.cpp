// Reading partition table entries: their cylinder ranges, whether they follow
// this system's encoding, and the cylinders they really occupy.
#include <algorithm>
#include <cstring>

#include "app/mbr.h"

namespace {

uint32_t chs_cylinder(uint8_t cyl0, uint8_t cyl1) {
  return (static_cast<uint32_t>(cyl0 >> 6) << 8) | cyl1;
}

}  // namespace

uint8_t DecodePartitionEntry(const PartitionEntry* entry, uint32_t* StartCyl, uint32_t* EndCyl) {
  const uint8_t type = entry->OSType;
  if (type == kTypeEmpty) return type;
  if (UsesBlockFields(type)) {
    const uint32_t start = entry->StartingSector / SectorsPerCylinder;
    uint32_t end = entry->PartitionLength / SectorsPerCylinder + start;
    if (start != 0) end -= 1;
    *StartCyl = start;
    *EndCyl = end;
  } else {
    *StartCyl = chs_cylinder(entry->StartCyl0, entry->StartCyl1);
    *EndCyl = chs_cylinder(entry->EndCyl0, entry->EndCyl1);
  }
  return type;
}

int IsOwnPartitionEntry(const PartitionEntry* entry) {
  LocalPartitionInfo slot{};
  slot.OSType = DecodePartitionEntry(entry, &slot.StartCyl, &slot.EndCyl);
  PartitionEntry again = *entry;
  EncodePartitionEntry(&again, &slot);
  return std::memcmp(&again, entry, sizeof again) == 0;
}

int PartitionEntryCylinders(const PartitionEntry* entry, CylinderRange ranges[2]) {
  uint32_t s = 0, e = 0;
  if (DecodePartitionEntry(entry, &s, &e) == kTypeEmpty) return 0;
  CylinderRange decoded{std::min(s, e), std::max(s, e)};
  if (entry->PartitionLength == 0) {
    ranges[0] = decoded;
    return 1;
  }
  // 64-bit: a start near the top of the block range plus a length can pass
  // 2^32 blocks.
  const uint64_t first = entry->StartingSector;
  const uint64_t last = first + entry->PartitionLength - 1;
  CylinderRange blocks{static_cast<uint32_t>(first / SectorsPerCylinder),
                       static_cast<uint32_t>(last / SectorsPerCylinder)};
  CylinderRange lo = decoded.StartCyl <= blocks.StartCyl ? decoded : blocks;
  CylinderRange hi = decoded.StartCyl <= blocks.StartCyl ? blocks : decoded;
  // They meet or touch when the higher one starts no later than one cylinder
  // after the lower one ends.
  if (static_cast<uint64_t>(hi.StartCyl) <= static_cast<uint64_t>(lo.EndCyl) + 1) {
    ranges[0] = {lo.StartCyl, std::max(lo.EndCyl, hi.EndCyl)};
    return 1;
  }
  ranges[0] = lo;
  ranges[1] = hi;
  return 2;
}

uint32_t PartitionEntryUsedCylinders(const PartitionEntry* entry) {
  CylinderRange ranges[2];
  const int n = PartitionEntryCylinders(entry, ranges);
  uint32_t total = 0;
  for (int i = 0; i < n; ++i) total += ranges[i].EndCyl - ranges[i].StartCyl + 1;
  return total;
}

int PartitionEntryOverlaps(const PartitionEntry* entry, uint32_t StartCyl, uint32_t EndCyl) {
  CylinderRange ranges[2];
  const int n = PartitionEntryCylinders(entry, ranges);
  for (int i = 0; i < n; ++i) {
    if (StartCyl <= ranges[i].EndCyl && ranges[i].StartCyl <= EndCyl) return 1;
  }
  return 0;
}
