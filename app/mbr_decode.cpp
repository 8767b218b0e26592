// Reading partition table entries: their cylinder ranges and whether they
// follow this system's encoding.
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
  // Every partition this program makes covers at least one cylinder; a
  // reversed range re-encodes (to a length of 0) but was never written here.
  if (slot.OSType != kTypeEmpty && slot.EndCyl < slot.StartCyl) return 0;
  PartitionEntry again = *entry;
  EncodePartitionEntry(&again, &slot);
  return std::memcmp(&again, entry, sizeof again) == 0;
}
