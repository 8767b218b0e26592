// Free cylinders of a disk: those that no used slot occupies.
#include "app/mbr.h"

int CylindersFree(const LocalPartitionInfo slots[4], uint32_t StartCyl, uint32_t EndCyl) {
  for (int n = 0; n < 4; n++) {
    if (slots[n].OSType == kTypeEmpty) continue;
    if (StartCyl <= slots[n].EndCyl && slots[n].StartCyl <= EndCyl) return 0;
  }
  return 1;
}

int FirstFreeGap(const LocalPartitionInfo slots[4], uint32_t first, uint32_t last,
                 CylinderRange* gap) {
  // 64-bit: a slot may end at the last 32-bit cylinder.
  uint64_t c = first;
  // Step past every slot that holds c until none does; each pass moves past
  // at least one slot, so four passes are enough.
  for (bool moved = true; moved && c <= last;) {
    moved = false;
    for (int n = 0; n < 4; n++) {
      const LocalPartitionInfo& slot = slots[n];
      if (slot.OSType == kTypeEmpty || c < slot.StartCyl || c > slot.EndCyl) continue;
      c = uint64_t{slot.EndCyl} + 1;
      moved = true;
    }
  }
  if (c > last) return 0;
  uint32_t end = last;
  for (int n = 0; n < 4; n++) {
    const LocalPartitionInfo& slot = slots[n];
    if (slot.OSType != kTypeEmpty && slot.StartCyl > c && slot.StartCyl - 1 < end)
      end = slot.StartCyl - 1;
  }
  gap->StartCyl = static_cast<uint32_t>(c);
  gap->EndCyl = end;
  return 1;
}
