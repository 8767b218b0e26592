// Free cylinders of a disk: those that no used slot occupies, nor the disk's
// GPT (OpenDiskGpt).
#include "app/gpt.h"
#include "app/mbr.h"

int CylindersFree(const LocalPartitionInfo slots[4], uint32_t StartCyl, uint32_t EndCyl) {
  for (int n = 0; n < 4; n++) {
    if (slots[n].OSType == kTypeEmpty) continue;
    if (StartCyl <= slots[n].EndCyl && slots[n].StartCyl <= EndCyl) return 0;
  }
  return GptFenceFree(&OpenDiskGpt, StartCyl, EndCyl);
}

// Moves *c past the range first to last when it holds *c; true when it did.
static bool steppast(uint64_t* c, uint32_t first, uint32_t last) {
  if (*c < first || *c > last) return false;
  *c = uint64_t{last} + 1;
  return true;
}

// Lowers *end to the cylinder before `first` when that range starts after c.
static void stopbefore(uint32_t* end, uint64_t c, uint32_t first) {
  if (first > c && first - 1 < *end) *end = first - 1;
}

int FirstFreeGap(const LocalPartitionInfo slots[4], uint32_t first, uint32_t last,
                 CylinderRange* gap) {
  const GptFence& fence = OpenDiskGpt;
  // 64-bit: a slot may end at the last 32-bit cylinder.
  uint64_t c = first;
  // Step past every range that holds c until none does; each pass moves past
  // at least one range, and the GPT's runs are sorted, so one pass over them
  // passes every run it can.
  for (bool moved = true; moved && c <= last;) {
    moved = false;
    for (int n = 0; n < 4; n++)
      if (slots[n].OSType != kTypeEmpty && steppast(&c, slots[n].StartCyl, slots[n].EndCyl))
        moved = true;
    for (uint32_t k = 0; k < fence.Count; k++)
      if (steppast(&c, fence.Runs[k].StartCyl, fence.Runs[k].EndCyl)) moved = true;
  }
  if (c > last) return 0;
  uint32_t end = last;
  for (int n = 0; n < 4; n++)
    if (slots[n].OSType != kTypeEmpty) stopbefore(&end, c, slots[n].StartCyl);
  for (uint32_t k = 0; k < fence.Count; k++) stopbefore(&end, c, fence.Runs[k].StartCyl);
  gap->StartCyl = static_cast<uint32_t>(c);
  gap->EndCyl = end;
  return 1;
}
