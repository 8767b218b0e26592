// The files and label of a layout line on its FAT volume, through mtools
// on a copy of the volume; see volume_fill.h. The copy holds the volume's
// metadata (boot sector, tables, root directory) as the original to
// compare with, and its used clusters; what mtools changed is found by
// comparing the metadata with that original and every cluster in use
// afterwards with the disk, so the cost follows what the volume holds and
// what is copied, not its size.
#include "app/volume_fill.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "app/app.h"
#include "app/fatlayout.h"
#include "app/listing.h"
#include "app/screens.h"
#include "controller/controller.h"
#include "platform/host_tree.h"
#include "platform/physmem.h"
#include "platform/volume_copy.h"

namespace {

// Blocks go to and from the adapter in runs of this many, one command a
// run, through a transfer buffer of their own.
inline constexpr uint32_t kFillRunBlocks = 32;
uint8_t (&fillarea)[kFillRunBlocks * kBlockSize] =
    plat::data_segment_array<kFillRunBlocks * kBlockSize>();

// Table entries at and above this mark a bad cluster or a chain's end;
// a bad one is not in use.
inline constexpr uint16_t kFat12Bad = 0xFF7;
inline constexpr uint16_t kFat16Bad = 0xFFF7;

// Where a volume's regions lie, in blocks from its boot sector.
struct VolumeGeometry {
  uint32_t StartingSector;  // the boot sector's block on the disk
  uint32_t Blocks;
  uint32_t FirstFAT;
  uint32_t DataStart;  // the first block of cluster 2
  uint32_t Clusters;   // data clusters
  uint16_t ClusterBlocks;
  uint8_t IsFAT12;
};

struct VolumeFill {
  std::optional<plat::VolumeCopy> Copy;
  VolumeGeometry Geometry;
};

VolumeFill Fills[4];
// The copy the formatter's blocks go into while it is built.
VolumeFill* Building = nullptr;

// The first allocation table, as far as it describes clusters.
uint8_t FatTable[(kFat16MaxClusters + kFirstDataCluster) * kFat16EntryBytes];

int Failed(LayoutOutcome* o, int slot, const std::string& why) {
  std::snprintf(o->FillText, sizeof o->FillText, "%s", why.c_str());
  o->Fault.Code = LAYOUT_FILL_FAILED;
  o->Fault.Slot = static_cast<uint8_t>(slot);
  return LAYOUT_FILL_FAILED;
}

int ReadFault(LayoutOutcome* o, int slot) {
  o->Fault.Code = LAYOUT_READ_FAILED;
  o->Fault.Slot = static_cast<uint8_t>(slot);
  return LAYOUT_READ_FAILED;
}

uint32_t Run(uint32_t first, uint32_t end) {
  return end - first < kFillRunBlocks ? end - first : kFillRunBlocks;
}

// Blocks `first` to `end` - 1 of the volume, read through the adapter into
// the copy.
bool ReadIntoCopy(VolumeFill& f, uint32_t first, uint32_t end, bool original) {
  for (uint32_t k = first; k < end; k += kFillRunBlocks) {
    const uint32_t n = Run(k, end);
    if (ReadDisk(CurrentController, CurrentDisk, f.Geometry.StartingSector + k, fillarea,
                 static_cast<unsigned char>(n)) != 0)
      return false;
    if (!f.Copy->add(uint64_t{k} * kBlockSize, std::span<const uint8_t>(fillarea, n * kBlockSize),
                     original))
      return false;
  }
  return true;
}

int CopyWriter(uint32_t lba, uint8_t* buffer) {
  const uint64_t offset = uint64_t{lba - Building->Geometry.StartingSector} * kBlockSize;
  return Building->Copy->add(offset, std::span<const uint8_t>(buffer, kBlockSize), true) ? 0 : 1;
}

void GeometryOfLayout(const FatLayout* l, VolumeGeometry* g) {
  g->StartingSector = l->StartingSector;
  g->Blocks = l->TotalSectors;
  g->FirstFAT = l->FirstFATSector - l->StartingSector;
  g->DataStart = l->RootDirSector - l->StartingSector + kRootDirSectors;
  g->Clusters = l->DataClusters;
  g->ClusterBlocks = l->SectorsPerCluster;
  g->IsFAT12 = l->IsFAT12;
}

// The geometry its boot sector gives a volume FindFatVolume took for one.
void GeometryOfBoot(const DOSBOOT* b, uint32_t StartingSector, const ListedVolume* v,
                    VolumeGeometry* g) {
  g->StartingSector = StartingSector;
  g->Blocks = b->TotalSectors3_x != 0 ? b->TotalSectors3_x : b->TotalSectors4_x;
  g->FirstFAT = b->ReservedSectorsAt0;
  const uint32_t root =
      (uint32_t{b->NumberOfRootDirectoryEntries} * kDirEntryBytes + kBytesPerSector - 1) /
      kBytesPerSector;
  g->DataStart =
      b->ReservedSectorsAt0 + uint32_t{b->NumberOfFATs} * b->NumberOfSectorsPerFAT + root;
  g->Clusters = v->Clusters;
  g->ClusterBlocks = b->SectorsPerCluster;
  g->IsFAT12 = v->FatBits == 12;
}

// Loads the copy's first table as mtools left it (or as it was read).
bool LoadTable(VolumeFill& f) {
  const VolumeGeometry& g = f.Geometry;
  const uint32_t entries = g.Clusters + kFirstDataCluster;
  const uint32_t bytes = g.IsFAT12 ? (entries * 3 + 1) / 2 : entries * kFat16EntryBytes;
  std::memset(FatTable, 0, sizeof FatTable);
  return f.Copy->read(uint64_t{g.FirstFAT} * kBlockSize, std::span<uint8_t>(FatTable, bytes));
}

bool ClusterInUse(const VolumeGeometry& g, uint32_t c) {
  if (g.IsFAT12) {
    const uint32_t at = c + c / 2;
    const uint16_t pair = static_cast<uint16_t>(FatTable[at] | FatTable[at + 1] << 8);
    const uint16_t v = (c & 1) ? pair >> 4 : pair & 0xFFF;
    return v != 0 && v != kFat12Bad;
  }
  const uint16_t v = static_cast<uint16_t>(FatTable[2 * c] | FatTable[2 * c + 1] << 8);
  return v != 0 && v != kFat16Bad;
}

uint32_t ClusterBlock(const VolumeGeometry& g, uint32_t c) {
  return g.DataStart + (c - kFirstDataCluster) * g.ClusterBlocks;
}

// The volume the disk holds, metadata as the original and every cluster
// in use, into a new copy.
int CopyDiskVolume(int slot, uint32_t StartingSector, uint32_t PartitionLength, LayoutOutcome* o) {
  VolumeFill& f = Fills[slot];
  if (ReadDisk(CurrentController, CurrentDisk, StartingSector, fillarea, 1) != 0)
    return ReadFault(o, slot);
  ListedVolume volume;
  if (!FindFatVolume(fillarea, PartitionLength, &volume))
    return Failed(o, slot, "the volume is not FAT12 or FAT16");
  GeometryOfBoot(reinterpret_cast<const DOSBOOT*>(fillarea), StartingSector, &volume, &f.Geometry);
  const VolumeGeometry& g = f.Geometry;
  f.Copy.emplace(uint64_t{g.Blocks} * kBlockSize);
  if (!ReadIntoCopy(f, 0, g.DataStart, true) || !LoadTable(f)) return ReadFault(o, slot);
  for (uint32_t c = kFirstDataCluster; c < g.Clusters + kFirstDataCluster; c++) {
    if (!ClusterInUse(g, c)) continue;
    const uint32_t first = ClusterBlock(g, c);
    if (!ReadIntoCopy(f, first, first + g.ClusterBlocks, false)) return ReadFault(o, slot);
  }
  return LAYOUT_OK;
}

// The volume the formatter will write, into a new copy.
int CopyFormattedVolume(int slot, const FatLayout* formatted, LayoutOutcome* o) {
  VolumeFill& f = Fills[slot];
  GeometryOfLayout(formatted, &f.Geometry);
  f.Copy.emplace(uint64_t{f.Geometry.Blocks} * kBlockSize);
  Building = &f;
  const int built = BuildFatVolume(formatted, CopyWriter);
  Building = nullptr;
  if (built != FORMAT_DONE) return Failed(o, slot, "the volume's copy could not be made in memory");
  return LAYOUT_OK;
}

// Compares blocks `first` to `end` - 1 of the copy with their originals
// (the copy's own for the metadata, the disk's for clusters), counts those
// that differ and, with `write`, writes them. Gives false when a read or a
// write fails.
bool CompareRun(VolumeFill& f, uint32_t first, uint32_t end, bool metadata, int write,
                uint32_t* changed) {
  uint8_t now[kFillRunBlocks * kBlockSize];
  uint8_t was[kFillRunBlocks * kBlockSize];
  for (uint32_t k = first; k < end; k += kFillRunBlocks) {
    const uint32_t n = Run(k, end);
    const uint64_t offset = uint64_t{k} * kBlockSize;
    if (!f.Copy->read(offset, std::span<uint8_t>(now, n * kBlockSize))) return false;
    if (metadata) {
      if (!f.Copy->read_original(offset, std::span<uint8_t>(was, n * kBlockSize))) return false;
    } else {
      if (ReadDisk(CurrentController, CurrentDisk, f.Geometry.StartingSector + k, fillarea,
                   static_cast<unsigned char>(n)) != 0)
        return false;
      std::memcpy(was, fillarea, n * kBlockSize);
    }
    // The changed blocks go back in runs of consecutive ones.
    for (uint32_t b = 0; b < n;) {
      uint32_t e = b;
      while (e < n && std::memcmp(now + e * kBlockSize, was + e * kBlockSize, kBlockSize) != 0) e++;
      if (e == b) {
        b++;
        continue;
      }
      *changed += e - b;
      if (write) {
        std::memcpy(fillarea, now + b * kBlockSize, (e - b) * kBlockSize);
        if (WriteDisk(CurrentController, CurrentDisk, f.Geometry.StartingSector + k + b, fillarea,
                      static_cast<unsigned char>(e - b)) != 0)
          return false;
      }
      b = e;
    }
  }
  return true;
}

// The blocks mtools may have changed: the metadata, and every cluster in
// use once it is done (a cluster it freed keeps its bytes).
bool CompareVolume(VolumeFill& f, int write, uint32_t* changed) {
  *changed = 0;
  const VolumeGeometry& g = f.Geometry;
  if (!CompareRun(f, 0, g.DataStart, true, write, changed) || !LoadTable(f)) return false;
  for (uint32_t c = kFirstDataCluster; c < g.Clusters + kFirstDataCluster; c++) {
    if (!ClusterInUse(g, c)) continue;
    const uint32_t first = ClusterBlock(g, c);
    if (!CompareRun(f, first, first + g.ClusterBlocks, false, write, changed)) return false;
  }
  return true;
}

}  // namespace

int PrepareVolumeFill(int slot, const LayoutEntry* want, const FatLayout* formatted,
                      uint32_t StartingSector, uint32_t PartitionLength, LayoutOutcome* outcome) {
  Fills[slot].Copy.reset();
  const int copied = formatted ? CopyFormattedVolume(slot, formatted, outcome)
                               : CopyDiskVolume(slot, StartingSector, PartitionLength, outcome);
  if (copied != LAYOUT_OK) return copied;
  plat::VolumeCopy& copy = *Fills[slot].Copy;
  if (!copy.ok()) return Failed(outcome, slot, "the volume's copy could not be made in memory");
  if (want->Label[0] != '\0') {
    if (const std::string why = copy.set_label(want->Label); !why.empty())
      return Failed(outcome, slot, std::string("label=") + want->Label + ": " + why);
  }
  if (want->Files[0] != '\0') {
    std::string why;
    const std::optional<plat::HostTree> tree = plat::scan_host_tree(want->Files, why);
    if (tree) why = copy.copy_tree(*tree);
    if (!why.empty())
      return Failed(outcome, slot, std::string("files=") + want->Files + ": " + why);
  }
  uint32_t changed = 0;
  if (!CompareVolume(Fills[slot], 0, &changed)) return ReadFault(outcome, slot);
  outcome->FillBlocks[slot] = changed;
  outcome->Filled[slot] = changed != 0;
  outcome->BlocksWritten += changed;
  return LAYOUT_OK;
}

int WriteVolumeFill(int slot, LayoutOutcome* outcome) {
  uint32_t changed = 0;
  if (!Fills[slot].Copy || !CompareVolume(Fills[slot], 1, &changed)) {
    outcome->Fault.Code = LAYOUT_WRITE_FAILED;
    outcome->Fault.Slot = static_cast<uint8_t>(slot);
    return LAYOUT_WRITE_FAILED;
  }
  return LAYOUT_OK;
}

void ForgetVolumeFills() {
  for (VolumeFill& f : Fills) f.Copy.reset();
}
