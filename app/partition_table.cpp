// The partition table: reading and writing entries, where an entry lies,
// the partition type rules, free cylinders (beside the fence of a GPT), placing a new partition
// and the list line. Decoding, encoding and the cylinders an entry occupies lean on each other (an
// entry is "own" when it re-encodes to itself), so they share this file.
#include "app/partition_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

uint32_t chs_cylinder(uint8_t cyl0, uint8_t cyl1) {
  return (static_cast<uint32_t>(cyl0 >> 6) << 8) | cyl1;
}

// Cylinder bits 8 and 9 in bits 6 and 7, the sector number in bits 0 to 5.
uint8_t chs_cyl0(uint32_t cyl, uint8_t sector) {
  return static_cast<uint8_t>(((cyl >> 8) & 3) << 6 | sector);
}

inline constexpr uint32_t kMegabytesPerGigabyte = 1024;
inline constexpr uint32_t kGigabytesPerTerabyte = 1024;
inline constexpr uint32_t kLargestGigabyteFigure = 999;

// The size as whole gigabytes ("97G") or, from 1000 G on, as terabytes with
// one decimal, cut down ("1.9T"): never more than four characters for any
// size up to 2^32 blocks.
void compactsize(char* text, size_t size, uint32_t Megabytes) {
  const uint32_t gigabytes = Megabytes / kMegabytesPerGigabyte;
  if (gigabytes <= kLargestGigabyteFigure) {
    std::snprintf(text, size, "%luG", static_cast<unsigned long>(gigabytes));
    return;
  }
  const uint32_t tenths = gigabytes * 10 / kGigabytesPerTerabyte;
  std::snprintf(text, size, "%lu.%luT", static_cast<unsigned long>(tenths / 10),
                static_cast<unsigned long>(tenths % 10));
}

}  // namespace

// ---- the record ---------------------------------------------------------------

int BootSectorValid(const struct BootSector* record) { return record->CheckSum == kBootSignature; }

// ---- partition types ---------------------------------------------------------

int IsDOSPartitionType(uint8_t OSType) {
  return OSType == kTypeDOS12 || OSType == kTypeDOS16 || OSType == kTypeDOSBig;
}

int IsFormattableType(uint8_t OSType) {
  return IsDOSPartitionType(OSType) || OSType == kTypeZIDAZUR;
}

int IsFAT12Type(uint8_t OSType) { return OSType == kTypeDOS12; }

int UsesBlockFields(uint8_t OSType) { return OSType == kTypeZIDAZUR; }

const char* PartitionTypeLabel(uint8_t OSType) {
  if (OSType == kTypeEmpty) return "       ";
  if (IsDOSPartitionType(OSType)) return "  DOS  ";
  if (OSType == kTypeExtended) return "Ext-DOS";
  if (OSType == kTypeZIDAZUR) return "ZIDAZUR";
  return "Non-DOS";
}

// ---- decoding ----------------------------------------------------------------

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

// ---- encoding ----------------------------------------------------------------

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

// ---- cylinders an entry occupies ---------------------------------------------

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

// ---- free cylinders ----------------------------------------------------------

CylinderFence OpenDiskFence;

static uint32_t CylinderOfBlock(uint64_t lba) {
  return static_cast<uint32_t>(std::min<uint64_t>(lba / SectorsPerCylinder, 0xFFFFFFFFu));
}

void FenceAddBlocks(CylinderFence* fence, uint64_t first, uint64_t last) {
  if (first > last || fence->Count >= kMaxFenceRuns) return;
  fence->Runs[fence->Count++] = {CylinderOfBlock(first), CylinderOfBlock(last)};
}

void FenceMerge(CylinderFence* fence) {
  CylinderRange* runs = fence->Runs;
  std::sort(runs, runs + fence->Count,
            [](const CylinderRange& a, const CylinderRange& b) { return a.StartCyl < b.StartCyl; });
  uint32_t merged = 0;
  for (uint32_t k = 0; k < fence->Count; k++) {
    if (merged != 0 && uint64_t{runs[k].StartCyl} <= uint64_t{runs[merged - 1].EndCyl} + 1)
      runs[merged - 1].EndCyl = std::max(runs[merged - 1].EndCyl, runs[k].EndCyl);
    else
      runs[merged++] = runs[k];
  }
  fence->Count = merged;
}

int FenceFree(const CylinderFence* fence, uint32_t StartCyl, uint32_t EndCyl) {
  for (uint32_t k = 0; k < fence->Count; k++)
    if (StartCyl <= fence->Runs[k].EndCyl && fence->Runs[k].StartCyl <= EndCyl) return 0;
  return 1;
}

int CylindersFree(const LocalPartitionInfo slots[4], uint32_t StartCyl, uint32_t EndCyl) {
  for (int n = 0; n < 4; n++) {
    if (slots[n].OSType == kTypeEmpty) continue;
    if (StartCyl <= slots[n].EndCyl && slots[n].StartCyl <= EndCyl) return 0;
  }
  return FenceFree(&OpenDiskFence, StartCyl, EndCyl);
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
  const CylinderFence& fence = OpenDiskFence;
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

// ---- placing a new partition ------------------------------------------------

int DefaultPartitionRange(const LocalPartitionInfo slots[4], bool dos, uint32_t cylinders,
                          CylinderRange* range) {
  if (cylinders == 0) return 0;
  const uint32_t last = dos && cylinders > kDOSCylinders ? kDOSCylinders - 1 : cylinders - 1;
  uint32_t newstartcyl = 0;
  for (int n = 0; n < 4; n++)
    if (slots[n].OSType != kTypeEmpty && slots[n].StartCyl == newstartcyl)
      newstartcyl = slots[n].EndCyl + 1;
  if (newstartcyl <= last && CylindersFree(slots, newstartcyl, last)) {
    *range = {newstartcyl, last};
    return 1;
  }
  int found = 0;
  CylinderRange gap;
  for (uint32_t from = 0; FirstFreeGap(slots, from, last, &gap); from = gap.EndCyl + 1) {
    if (!found || gap.EndCyl - gap.StartCyl > range->EndCyl - range->StartCyl) *range = gap;
    found = 1;
    if (gap.EndCyl == last) break;
  }
  return found;
}

int newslot(const LocalPartitionInfo slots[4], uint32_t StartCyl) {
  int b = 4;
  for (int n = 0; n < 4; n++) {
    if (slots[n].OSType != kTypeEmpty && slots[n].StartCyl > StartCyl) {
      b = n;
      break;
    }
  }
  for (int n = 0; n < b; n++)
    if (slots[n].OSType == kTypeEmpty) return n;
  for (int n = b; n < 4; n++)
    if (slots[n].OSType == kTypeEmpty) return n;
  return -1;
}

// ---- the partition list line -------------------------------------------------

uint32_t PartitionMegabytes(uint32_t StartCyl, uint32_t EndCyl) {
  if (EndCyl < StartCyl) return 0;
  // 64-bit: a range of more than 4.5 million cylinders passes 2^32 blocks.
  const uint64_t blocks = (uint64_t{EndCyl} - StartCyl + 1) * SectorsPerCylinder;
  return static_cast<uint32_t>(blocks / kBlocksPerMegabyte);
}

char* MakePartitionLine(char* line, size_t size, const char* label, uint32_t StartCyl,
                        uint32_t EndCyl, uint32_t Megabytes) {
  char text[kPartitionLineSize];
  std::snprintf(text, sizeof text, "\xB3%-7s\xB3   %-4lu  %-4lu  %-4lu", label,
                static_cast<unsigned long>(StartCyl), static_cast<unsigned long>(EndCyl),
                static_cast<unsigned long>(Megabytes));
  // The padding blanks of the last figure may go; the figures may not.
  for (size_t n = std::strlen(text); n > kPartitionLineWidth && text[n - 1] == ' '; n--)
    text[n - 1] = '\0';
  if (std::strlen(text) > kPartitionLineWidth) {
    // Cylinders of five digits and more: one blank between the figures,
    // then, only while the line is still too wide, no blank before the start
    // and the size with a unit.
    char megs[16];
    std::snprintf(megs, sizeof megs, "%lu", static_cast<unsigned long>(Megabytes));
    for (int form = 0; form < 4; form++) {
      if (form >= 2) compactsize(megs, sizeof megs, Megabytes);
      std::snprintf(text, sizeof text, "\xB3%-7s\xB3%s%lu %lu %s", label, form % 2 == 0 ? " " : "",
                    static_cast<unsigned long>(StartCyl), static_cast<unsigned long>(EndCyl), megs);
      if (std::strlen(text) <= kPartitionLineWidth) break;
    }
  }
  std::snprintf(line, size, "%s", text);
  return line;
}

int DOSPartitionSlot(const LocalPartitionInfo slots[4]) {
  for (int n = 0; n < 4; n++)
    if (IsDOSPartitionType(slots[n].OSType)) return n;
  return -1;
}

int CheckNewPartitionRange(const LocalPartitionInfo slots[4], bool dos, uint32_t cylinders,
                           uint32_t StartCyl, uint32_t EndCyl) {
  if (dos && EndCyl >= kDOSCylinders) return kRangePastDOSLimit;
  if (cylinders == 0 || EndCyl > cylinders - 1 || StartCyl > cylinders - 1 || StartCyl > EndCyl)
    return kRangeInvalid;
  if (!CylindersFree(slots, StartCyl, EndCyl)) return kRangeOverlaps;
  return kRangeFits;
}
