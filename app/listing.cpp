// The listing of --list: the adapter menu's discovery, the disk menu's scan
// and measurement, and the partition editor's block 0 read and slot loading,
// each through the same functions as the interactive run, with nothing
// written: not even the loader that the editor would put in place of an
// unsigned block 0 (the copy in memory is never written back).
#include "app/listing.h"

#include <cstdio>
#include <cstring>

#include "app/diskparams.h"
#include "app/partition_table.h"
#include "app/screens.h"
#include "controller/controller.h"

static_assert(kListedControllers == kMaxControllers, "the listing holds every adapter found");

namespace {

// With no `readblock`, the volume is left for the caller (ListVolumeOf).
void ListVolume(ListedEntry* e, BlockReader readblock) {
  e->VolumeSought = e->Own && IsFormattableType(e->OSType);
  if (!e->VolumeSought || !readblock) return;
  uint8_t boot[kBlockSize];
  ListVolumeOf(e, readblock(e->StartingSector, boot) == 0 ? boot : nullptr);
}

void ListGpt(ListedGpt* g) {
  g->Count = OpenDiskGptTable.Count;
  g->FromBackup = OpenDiskGptTable.FromBackup;
  for (uint32_t n = 0; n < g->Count && n < kListedGptPartitions; n++)
    g->Partitions[n] = OpenDiskGptTable.Partitions[n];
}

void ListDisk(ListedDisk* d, unsigned int ctlr, uint8_t target) {
  const ControllerInfo& c = Controllers[ctlr];
  d->Target = target;
  std::memcpy(d->Name, c.DeviceName[target], sizeof d->Name);
  // The disk menu's measurement.
  d->Cylinders = static_cast<uint32_t>(ReadDiskCapacity(static_cast<unsigned char>(ctlr), target));
  d->Blocks = uint64_t{d->Cylinders} * c.Spt * c.Heads;
  d->Megabytes = DiskMegabytes(d->Blocks);
  // The partition editor's read of block 0.
  CurrentDisk = target;
  forgetworkingset();
  if (ReadDisk(static_cast<unsigned char>(ctlr), target, 0, bootarea, 1) != 0) {
    forgetworkingset();
    return;
  }
  d->TableRead = 1;
  CheckDiskContent(&d->Content);
  ListGpt(&d->Gpt);
  ListTable(&d->Table, AdapterReadBlock);
  forgetworkingset();
}

void ListController(ListedController* lc, unsigned int ctlr) {
  ControllerInfo& c = Controllers[ctlr];
  lc->Slot = c.Slot;
  lc->IsVEXA480 = c.IsVEXA480;
  lc->IsPrimary = c.IsPrimary;
  lc->IRQ = c.IRQ;
  lc->BasePort = c.VEXA350BasePort;
  CurrentController = static_cast<uint8_t>(ctlr);
  SetOS(ctlr);
  LocateDisks(ctlr);
  for (uint8_t t = 0; t <= 6; t++) {
    if (c.DeviceType[t] != 0) continue;
    ListDisk(&lc->Disks[lc->NumberOfDisks++], ctlr, t);
  }
  RestoreOS(ctlr);
}

}  // namespace

int ListTable(ListedTable* table, BlockReader readblock) {
  std::memset(table, 0, sizeof *table);
  BootSector = reinterpret_cast<struct BootSector*>(bootarea);
  table->Signed = static_cast<uint8_t>(BootSectorValid(BootSector));
  if (!table->Signed) std::memcpy(bootarea, bootstrap, sizeof bootarea);
  loadslots();
  const int lines = BuildPartitionList();
  for (int k = 0; k < lines; k++) {
    const uint8_t n = PartitionPos[k];
    const PartitionEntry* entry = &BootSector->Partition[n];
    ListedEntry* e = &table->Entries[table->Count++];
    e->Slot = n;
    e->Active = entry->Active;
    e->OSType = MyPartitions[n].OSType;
    e->Label = PartitionTypeLabel(e->OSType);
    e->StartCyl = MyPartitions[n].StartCyl;
    e->EndCyl = MyPartitions[n].EndCyl;
    e->Megs = PartitionEntryMegabytes(entry);
    e->StartingSector = entry->StartingSector;
    e->PartitionLength = entry->PartitionLength;
    e->Own = static_cast<uint8_t>(IsOwnPartitionEntry(entry));
    ListVolume(e, readblock);
  }
  return table->Count;
}

int ListBlock0Table(const uint8_t* block0, ListedTable* table) {
  forgetworkingset();
  std::memcpy(bootarea, block0, sizeof bootarea);
  const int count = ListTable(table, nullptr);
  forgetworkingset();
  return count;
}

void ListVolumeOf(ListedEntry* entry, const uint8_t* boot) {
  if (!boot) {
    entry->VolumeUnreadable = 1;
    return;
  }
  FindFatVolume(boot, entry->PartitionLength, &entry->Volume);
}

int ListDisks(DiskListing* listing) {
  std::memset(listing, 0, sizeof *listing);
  GetControllersInfo();
  listing->NumberOfControllers = NumberOfControllers;
  for (unsigned int i = 0; i < NumberOfControllers; i++)
    ListController(&listing->Controllers[i], i);
  return 0;
}
