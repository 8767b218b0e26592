// Applying a layout to the first disk of the first adapter: the disk menu's
// measurement and the editor's block 0 read and slot loading, then the
// editor's own steps without the screen: deletion of the entries the layout
// no longer holds, creation with the dialog's checks in the slot the layout
// names, the formatter, and block 0 written once at the end, after every
// volume, so that a run cut off leaves the old table in place.
#include "app/apply_layout.h"

#include <cstring>

#include "app/app.h"
#include "app/partition_table.h"
#include "app/screens.h"
#include "app/volume_fill.h"
#include "controller/controller.h"

namespace {

constexpr uint8_t kFirstController = 0;
constexpr uint8_t kFirstTarget = 0;

uint8_t TypeOfKind(uint8_t Kind) { return Kind == LAYOUT_DOS ? kTypeDOS12 : kTypeZIDAZUR; }

bool IsMade(uint8_t Kind) { return Kind == LAYOUT_DOS || Kind == LAYOUT_ZIDAZUR; }

int Fault(LayoutFault* fault, int code, int slot, int other = 0) {
  fault->Code = code;
  fault->Slot = static_cast<uint8_t>(slot);
  fault->Other = static_cast<uint8_t>(other);
  return code;
}

// The used slot that shares a cylinder with StartCyl to EndCyl, else
// LAYOUT_OVERLAP_GPT: the fence (a GPT or logical partition) holds one.
int OverlappingSlot(const LocalPartitionInfo slots[4], uint32_t StartCyl, uint32_t EndCyl) {
  for (int n = 0; n < 4; n++) {
    const LocalPartitionInfo& slot = slots[n];
    if (slot.OSType != kTypeEmpty && StartCyl <= slot.EndCyl && slot.StartCyl <= EndCyl) return n;
  }
  return LAYOUT_OVERLAP_GPT;
}

// The creation dialog's checks of a new partition, in its order: one DOS
// partition, then the range's own checks.
int CheckNewPartition(const LocalPartitionInfo slots[4], uint32_t N, uint8_t Kind,
                      const LocalPartitionInfo& fresh, int slot, LayoutFault* fault) {
  const bool dos = Kind == LAYOUT_DOS;
  if (const int held = DOSPartitionSlot(slots); dos && held >= 0)
    return Fault(fault, LAYOUT_DOS_EXISTS, slot, held);
  switch (CheckNewPartitionRange(slots, dos, N, fresh.StartCyl, fresh.EndCyl)) {
    case kRangePastDOSLimit:
      return Fault(fault, LAYOUT_DOS_LIMIT, slot);
    case kRangeInvalid:
      return Fault(fault, LAYOUT_BAD_RANGE, slot);
    case kRangeOverlaps:
      return Fault(fault, LAYOUT_OVERLAP, slot,
                   OverlappingSlot(slots, fresh.StartCyl, fresh.EndCyl));
    default:
      return LAYOUT_OK;
  }
}

// The entry a kept slot stands for, field by field as the layout gives it.
PartitionEntry KeptEntry(const LayoutEntry& want) {
  PartitionEntry entry{};
  entry.OSType = want.OSType;
  entry.StartingSector = want.StartingSector;
  entry.PartitionLength = want.PartitionLength;
  return entry;
}

// The type and length creation gives a new partition, as the encoder
// writes them.
PartitionEntry MadeEntry(uint8_t Kind, uint32_t StartCyl, uint32_t EndCyl) {
  PartitionEntry entry{};
  LocalPartitionInfo slot{1, TypeOfKind(Kind), 0, StartCyl, EndCyl};
  EncodePartitionEntry(&entry, &slot);
  return entry;
}

// The blocks a dry run would format, read as blank so that the table after
// shows no volume the formatter would overwrite.
const LayoutOutcome* g_planned = nullptr;

int PlannedRead(uint32_t lba, uint8_t* buffer) {
  for (int n = 0; n < 4; n++) {
    if (g_planned->Formatted[n] && g_planned->Volumes[n].StartingSector == lba) {
      std::memset(buffer, 0, kBlockSize);
      return 0;
    }
  }
  return AdapterReadBlock(lba, buffer);
}

// The disk menu's scan and measurement of the first target.
bool OpenFirstDisk(uint32_t* Cylinders) {
  GetControllersInfo();
  if (NumberOfControllers == 0) return false;
  CurrentController = kFirstController;
  SetOS(kFirstController);
  LocateDisks(kFirstController);
  ControllerInfo& c = Controllers[kFirstController];
  if (c.DeviceType[kFirstTarget] != 0) {
    RestoreOS(kFirstController);
    return false;
  }
  CurrentDisk = kFirstTarget;
  c.DeviceCyl[kFirstTarget] =
      static_cast<uint32_t>(ReadDiskCapacity(kFirstController, kFirstTarget));
  c.DeviceBlocks[kFirstTarget] = uint64_t{c.DeviceCyl[kFirstTarget]} * c.Spt * c.Heads;
  *Cylinders = c.DeviceCyl[kFirstTarget];
  return true;
}

const ListedEntry* ListedSlot(const ListedTable& table, int slot) {
  for (int k = 0; k < table.Count; k++)
    if (table.Entries[k].Slot == slot) return &table.Entries[k];
  return nullptr;
}

// The boot indicator is not part of it: an entry that differs only there
// stays, and gets the layout's indicator (SetBootIndicators).
bool SameEntry(const LayoutEntry& want, const ListedEntry& e) {
  return LayoutKindOf(&e) == want.Kind && e.StartCyl == want.StartCyl && e.EndCyl == want.EndCyl;
}

// A boot indicator on a second entry of the layout.
int SecondActive(const DiskLayout* layout, LayoutFault* fault) {
  int active = -1;
  for (int n = 0; n < 4; n++) {
    const LayoutEntry& want = layout->Slots[n];
    if (!IsMade(want.Kind) || want.Active != kActiveEntry) continue;
    if (active >= 0) return Fault(fault, LAYOUT_ACTIVE, n, active);
    active = n;
  }
  return LAYOUT_OK;
}

bool AsksActive(const DiskLayout* layout) {
  for (const LayoutEntry& want : layout->Slots)
    if (IsMade(want.Kind) && want.Active == kActiveEntry) return true;
  return false;
}

// The layout's own entries get its boot indicators; when it names an
// active entry, a kept entry of another program loses its own, so that one
// entry at most is active.
void SetBootIndicators(const DiskLayout* layout) {
  const bool active = AsksActive(layout);
  for (int n = 0; n < 4; n++) {
    const LayoutEntry& want = layout->Slots[n];
    if (IsMade(want.Kind))
      BootSector->Partition[n].Active = want.Active;
    else if (want.Kind == LAYOUT_KEEP && active)
      BootSector->Partition[n].Active = 0;
  }
}

// The volume the formatter builds on a slot of the layout; false when none.
bool PlannedVolume(const LayoutEntry& want, FatLayout* volume) {
  const PartitionEntry made = MadeEntry(want.Kind, want.StartCyl, want.EndCyl);
  return ComputeFatLayout(want.StartCyl, want.EndCyl, made.OSType, volume) == FAT_LAYOUT_OK;
}

// Which slots go, which are made and which are formatted; a fault when a
// slot of the disk is in the layout's way.
int PlanSlots(const DiskLayout* layout, LayoutOutcome* o) {
  for (int n = 0; n < 4; n++) {
    const LayoutEntry& want = layout->Slots[n];
    const ListedEntry* e = ListedSlot(o->Before, n);
    if (want.Kind == LAYOUT_KEEP) {
      if (e && e->OSType == want.OSType && e->StartingSector == want.StartingSector &&
          e->PartitionLength == want.PartitionLength)
        continue;
      return Fault(&o->Fault, LAYOUT_KEEP_MISSING, n);
    }
    if (e && LayoutKindOf(e) == LAYOUT_KEEP) return Fault(&o->Fault, LAYOUT_FOREIGN_IN_WAY, n);
    if (e && SameEntry(want, *e)) continue;
    o->Deleted[n] = e != nullptr;
    o->Created[n] = IsMade(want.Kind);
  }
  return LAYOUT_OK;
}

// The editor's deletion and the dialog's creation on the working copy.
int EditSlots(const DiskLayout* layout, LayoutOutcome* o) {
  if (SecondActive(layout, &o->Fault) != LAYOUT_OK) return o->Fault.Code;
  for (int n = 0; n < 4; n++) {
    if (!o->Deleted[n]) continue;
    MyPartitions[n].OSType = kTypeEmpty;
    MyPartitions[n].Created = 0;
    std::memset(&BootSector->Partition[n], 0, sizeof(PartitionEntry));
  }
  for (int n = 0; n < 4; n++) {
    if (!o->Created[n]) continue;
    const LayoutEntry& want = layout->Slots[n];
    const LocalPartitionInfo fresh{1, TypeOfKind(want.Kind), 0, want.StartCyl, want.EndCyl};
    if (CheckNewPartition(MyPartitions, o->Cylinders, want.Kind, fresh, n, &o->Fault) != LAYOUT_OK)
      return o->Fault.Code;
    std::memset(&BootSector->Partition[n], 0, sizeof(PartitionEntry));
    MyPartitions[n] = fresh;
    EncodePartitionTable(BootSector, MyPartitions);
  }
  SetBootIndicators(layout);
  return LAYOUT_OK;
}

// A new partition gets the volume the layout asks for; one that stays gets
// it only when it holds no volume of that FAT type, so that applying a
// disk's own layout again leaves its files alone.
int PlanVolumes(const DiskLayout* layout, LayoutOutcome* o) {
  for (int n = 0; n < 4; n++) {
    const LayoutEntry& want = layout->Slots[n];
    if (!IsMade(want.Kind) || want.Volume == LAYOUT_NO_VOLUME) continue;
    const ListedEntry* e = ListedSlot(o->Before, n);
    if (!o->Created[n] && e && e->Volume.FatBits == want.Volume) continue;
    if (!PlannedVolume(want, &o->Volumes[n])) return Fault(&o->Fault, LAYOUT_VOLUME_REFUSED, n);
    if ((o->Volumes[n].IsFAT12 ? LAYOUT_FAT12 : LAYOUT_FAT16) != want.Volume)
      return Fault(&o->Fault, LAYOUT_VOLUME_TYPE, n);
    o->Formatted[n] = 1;
    o->BlocksWritten += FatLayoutBlockWrites(&o->Volumes[n]);
  }
  return LAYOUT_OK;
}

bool AsksFill(const LayoutEntry& want) {
  return IsMade(want.Kind) && want.Volume != LAYOUT_NO_VOLUME &&
         (want.Files[0] != '\0' || want.Label[0] != '\0');
}

// Files and labels go into copies of their volumes, as formatted in this
// apply or as the disk holds them; a folder that does not fit, a name
// mtools refuses, is found here, before the first write.
int PlanFills(const DiskLayout* layout, LayoutOutcome* o) {
  for (int n = 0; n < 4; n++) {
    const LayoutEntry& want = layout->Slots[n];
    if (!AsksFill(want)) continue;
    const ListedEntry* e = ListedSlot(o->Before, n);
    const FatLayout* formatted = o->Formatted[n] ? &o->Volumes[n] : nullptr;
    if (PrepareVolumeFill(n, &want, formatted, e ? e->StartingSector : 0,
                          e ? e->PartitionLength : 0, o) != LAYOUT_OK)
      return o->Fault.Code;
  }
  return LAYOUT_OK;
}

// The volumes first, their files next, then block 0 once.
int WriteLayout(LayoutOutcome* o) {
  for (int n = 0; n < 4; n++) {
    if (!o->Formatted[n]) continue;
    if (formatpartition(MyPartitions[n].StartCyl, MyPartitions[n].EndCyl, MyPartitions[n].OSType) !=
        FORMAT_DONE)
      return Fault(&o->Fault, LAYOUT_WRITE_FAILED, n);
  }
  for (int n = 0; n < 4; n++)
    if (o->Filled[n] && WriteVolumeFill(n, o) != LAYOUT_OK) return o->Fault.Code;
  if (o->TableChanged && WriteDisk(CurrentController, CurrentDisk, 0, bootarea, 1) != 0)
    return Fault(&o->Fault, LAYOUT_WRITE_FAILED, 0);
  return LAYOUT_OK;
}

int Apply(const DiskLayout* layout, int write, LayoutOutcome* o) {
  forgetworkingset();
  if (ReadDisk(CurrentController, CurrentDisk, 0, bootarea, 1) != 0)
    return Fault(&o->Fault, LAYOUT_READ_FAILED, 0);
  uint8_t original[kBlockSize];
  std::memcpy(original, bootarea, sizeof original);
  // As the editor opens the disk: its GPT's partitions are occupied from
  // here on, and a disk whose block 0 must stay keeps it.
  if (CheckDiskContent(&o->Content) != CONTENT_NONE)
    return Fault(&o->Fault, LAYOUT_DISK_CONTENT, 0);
  // An unsigned block 0 becomes the loader.
  ListTable(&o->Before, AdapterReadBlock);
  o->Signed = o->Before.Signed;
  if (PlanSlots(layout, o) != LAYOUT_OK || EditSlots(layout, o) != LAYOUT_OK ||
      PlanVolumes(layout, o) != LAYOUT_OK || PlanFills(layout, o) != LAYOUT_OK)
    return o->Fault.Code;
  o->TableChanged = std::memcmp(original, bootarea, sizeof original) != 0;
  if (o->TableChanged) o->BlocksWritten++;
  if (write && WriteLayout(o) != LAYOUT_OK) return o->Fault.Code;

  uint8_t planned[kBlockSize];
  std::memcpy(planned, bootarea, sizeof planned);
  g_planned = o;
  ListTable(&o->After, write ? AdapterReadBlock : PlannedRead);
  g_planned = nullptr;
  std::memcpy(bootarea, planned, sizeof planned);
  return LAYOUT_OK;
}

}  // namespace

const char* LayoutFaultText(int code) {
  static const char* const kTexts[] = {
      "",
      "Invalid Partition Start/End!",
      ("Partition not valid: a standard DOS partition can not handle more than 1023 "
       "cylinders; use a ZIDAZUR type partition"),
      "Overlapping Partitions!",
      "DOS Partition Already Exists",
      "the formatter makes the other FAT type on these cylinders",
      "Partition too large for FAT16: formatting refused",
      "the disk has not the entry the layout keeps",
      "Entry written by another program, which the layout does not keep",
      "only one entry can be active",
      "no disk on target 0",
      "Cannot Read Partition Table",
      "a block write failed",
      "the disk's block 0 must stay as it is",
      "",  // LAYOUT_FILL_FAILED: the outcome's FillText says why
  };
  if (code < 0 || code >= static_cast<int>(sizeof kTexts / sizeof kTexts[0])) return "";
  return kTexts[code];
}

uint8_t LayoutKindOf(const ListedEntry* entry) {
  // A boot indicator other than these two is another program's doing.
  if (!entry->Own || (entry->Active != 0 && entry->Active != kActiveEntry)) return LAYOUT_KEEP;
  const PartitionEntry made = MadeEntry(entry->OSType == kTypeZIDAZUR ? LAYOUT_ZIDAZUR : LAYOUT_DOS,
                                        entry->StartCyl, entry->EndCyl);
  if (made.OSType != entry->OSType) return LAYOUT_KEEP;
  return entry->OSType == kTypeZIDAZUR ? LAYOUT_ZIDAZUR : LAYOUT_DOS;
}

int LayoutFatLayout(const LayoutEntry* want, FatLayout* volume) {
  return IsMade(want->Kind) && PlannedVolume(*want, volume) ? 1 : 0;
}

uint8_t LayoutVolumeBits(uint8_t Kind, uint32_t StartCyl, uint32_t EndCyl) {
  if (!IsMade(Kind)) return 0;
  FatLayout volume;
  const PartitionEntry made = MadeEntry(Kind, StartCyl, EndCyl);
  if (ComputeFatLayout(StartCyl, EndCyl, made.OSType, &volume) != FAT_LAYOUT_OK) return 0;
  return volume.IsFAT12 ? 12 : 16;
}

int CheckLayout(const DiskLayout* layout, uint32_t Cylinders, LayoutFault* fault) {
  std::memset(fault, 0, sizeof *fault);
  LocalPartitionInfo slots[4] = {};
  // Kept entries are on the disk before anything is made.
  for (int n = 0; n < 4; n++) {
    if (layout->Slots[n].Kind != LAYOUT_KEEP) continue;
    const PartitionEntry kept = KeptEntry(layout->Slots[n]);
    LoadPartitionSlot(&kept, &slots[n]);
  }
  if (SecondActive(layout, fault) != LAYOUT_OK) return fault->Code;
  for (int n = 0; n < 4; n++) {
    const LayoutEntry& want = layout->Slots[n];
    if (!IsMade(want.Kind)) continue;
    const LocalPartitionInfo fresh{1, TypeOfKind(want.Kind), 0, want.StartCyl, want.EndCyl};
    if (CheckNewPartition(slots, Cylinders, want.Kind, fresh, n, fault) != LAYOUT_OK)
      return fault->Code;
    slots[n] = fresh;
    if (want.Volume == LAYOUT_NO_VOLUME) continue;
    const uint8_t bits = LayoutVolumeBits(want.Kind, want.StartCyl, want.EndCyl);
    if (bits == 0) return Fault(fault, LAYOUT_VOLUME_REFUSED, n);
    if (bits != want.Volume) return Fault(fault, LAYOUT_VOLUME_TYPE, n);
  }
  return LAYOUT_OK;
}

void LayoutOfDisk(const ListedDisk* disk, uint8_t IsVEXA480, DiskLayout* layout) {
  std::memset(layout, 0, sizeof *layout);
  layout->IsVEXA480 = IsVEXA480;
  layout->Cylinders = disk->Cylinders;
  for (int k = 0; k < disk->Table.Count; k++) {
    const ListedEntry& e = disk->Table.Entries[k];
    if (e.Slot > 3) continue;
    LayoutEntry& want = layout->Slots[e.Slot];
    want.Kind = LayoutKindOf(&e);
    if (want.Kind == LAYOUT_KEEP) {
      want.OSType = e.OSType;
      want.StartingSector = e.StartingSector;
      want.PartitionLength = e.PartitionLength;
      continue;
    }
    want.Active = e.Active;
    want.StartCyl = e.StartCyl;
    want.EndCyl = e.EndCyl;
    const uint8_t bits = LayoutVolumeBits(want.Kind, e.StartCyl, e.EndCyl);
    if (e.VolumeSought && e.Volume.FatBits != 0 && e.Volume.FatBits == bits) {
      want.Volume = bits;
      std::memcpy(want.Label, e.Volume.Label, sizeof want.Label);
    }
  }
}

int ApplyLayout(const DiskLayout* layout, int write, LayoutOutcome* outcome) {
  std::memset(outcome, 0, sizeof *outcome);
  if (!OpenFirstDisk(&outcome->Cylinders)) return Fault(&outcome->Fault, LAYOUT_NO_DISK, 0);
  const int code = Apply(layout, write, outcome);
  ForgetVolumeFills();
  forgetworkingset();
  RestoreOS(kFirstController);
  return code;
}
