#include "app/fatlayout.h"

#include <cstring>

#include "app/partition_table.h"

namespace {

constexpr uint64_t kBlocksPerCylinder = SectorsPerCylinder;
constexpr uint32_t kFirstTrack = kSectorsPerTrack;

// Blocks per cluster by the volume's size, before any correction.
uint16_t BaseSectorsPerCluster(uint32_t TotalSectors) {
  if (TotalSectors < 0x40000) return 4;
  if (TotalSectors < 0x80000) return 8;
  if (TotalSectors < 0x100000) return 16;
  return 32;
}

// Fills the cluster and table figures of *l for one FAT type and cluster
// size; true when the volume that results is read as the type it declares
// and its tables hold every cluster with the filled tail clear of them.
bool TrySize(uint8_t fat12, uint16_t spc, FatLayout* l) {
  const uint64_t total = l->TotalSectors;
  const uint64_t clusters = total / spc;
  uint64_t spf, bad;
  if (fat12) {
    // Two entries in three bytes: counted in half-bytes, two blocks' worth
    // of them per block of table.
    constexpr uint64_t per_block = 2 * kBytesPerSector;
    spf = (clusters * 3 + per_block - 1) / per_block;
    bad = (clusters * 3) % per_block;
  } else {
    spf = (clusters * kFat16EntryBytes + kBytesPerSector - 1) / kBytesPerSector;
    bad = (clusters * kFat16EntryBytes) % kBytesPerSector;
  }
  if (spf == 0 || spf > 0xFFFF) return false;
  const uint64_t overhead = kReservedSectors + kNumberOfFATs * spf + kRootDirSectors;
  if (total <= overhead) return false;
  const uint64_t data = (total - overhead) / spc;
  if (fat12 ? (data < 1 || data > kFat12MaxClusters)
            : (data < kFat16MinClusters || data > kFat16MaxClusters))
    return false;
  // Entries 0 and 1 are the table's head; clusters are 2 to data + 1.
  const uint64_t entries = data + kFirstDataCluster;
  const uint64_t in_use_end = fat12 ? (entries * 3 + 1) / 2 : entries * kFat16EntryBytes;
  if (spf * kBytesPerSector < in_use_end) return false;
  if (bad != 0 && bad < kBytesPerSector && (spf - 1) * kBytesPerSector + bad < in_use_end)
    return false;

  l->IsFAT12 = fat12;
  l->SectorsPerCluster = spc;
  l->NumberOfClusters = static_cast<uint32_t>(clusters);
  l->SectorsPerFAT = static_cast<uint16_t>(spf);
  l->BadEntriesStart = static_cast<uint32_t>(bad);
  l->DataClusters = static_cast<uint32_t>(data);
  return true;
}

// The size-rule cluster first. FAT16 may then move it: to larger clusters
// when there are too many, to smaller ones when there are too few. FAT12
// keeps it: a partition too large for FAT12 at that size is as large as
// those this system itself types and formats as FAT16.
bool FitType(uint8_t fat12, FatLayout* l) {
  const uint16_t base = BaseSectorsPerCluster(l->TotalSectors);
  if (TrySize(fat12, base, l)) return true;
  if (fat12) return false;
  for (uint16_t spc = base * 2; spc <= kMaxSectorsPerCluster; spc *= 2)
    if (TrySize(fat12, spc, l)) return true;
  for (uint16_t spc = base / 2; spc >= 1; spc /= 2)
    if (TrySize(fat12, spc, l)) return true;
  return false;
}

}  // namespace

int ComputeFatLayout(uint32_t StartCyl, uint32_t EndCyl, uint8_t OSType, FatLayout* layout) {
  std::memset(layout, 0, sizeof *layout);
  if (EndCyl < StartCyl) return FAT_LAYOUT_BAD_RANGE;
  if ((uint64_t{EndCyl} + 1) * kBlocksPerCylinder > (uint64_t{1} << 32))
    return FAT_LAYOUT_BAD_RANGE;

  FatLayout l{};
  l.WasteSectors = StartCyl == 0 ? kFirstTrack : 0;
  l.StartingSector = static_cast<uint32_t>(StartCyl * kBlocksPerCylinder) + l.WasteSectors;
  l.TotalSectors = static_cast<uint32_t>((uint64_t{EndCyl} - StartCyl + 1) * kBlocksPerCylinder) -
                   l.WasteSectors;

  const uint8_t wants_fat12 = IsFAT12Type(OSType) ? 1 : 0;
  if (!FitType(wants_fat12, &l) && !FitType(!wants_fat12, &l)) return FAT_LAYOUT_TOO_LARGE;

  l.FirstFATSector = l.StartingSector + kReservedSectors;
  l.SecondFATSector = l.FirstFATSector + l.SectorsPerFAT;
  l.RootDirSector = l.SecondFATSector + l.SectorsPerFAT;
  *layout = l;
  return FAT_LAYOUT_OK;
}

uint32_t FatLayoutBlockWrites(const FatLayout* layout) {
  // The boot sector, each table's blocks after its head, the root
  // directory, each table's head, and each table's last block again when
  // its tail is marked bad.
  const uint32_t tail = layout->BadEntriesStart != 0 ? kNumberOfFATs : 0;
  return kReservedSectors + kNumberOfFATs * (uint32_t{layout->SectorsPerFAT} - 1) +
         kRootDirSectors + kNumberOfFATs + tail;
}
