// Recognising a FAT12 or FAT16 volume from its boot sector, as FAT readers
// do: the BIOS parameter block's figures, and the type from the number of
// data clusters.
#include <cstring>

#include "app/fatlayout.h"
#include "app/listing.h"
#include "app/partition_table.h"

// "NO NAME" is what formatters write for a volume without a label.
static void ReadVolumeLabel(const DOSBOOT& b, char* label) {
  label[0] = '\0';
  if (b.BootSignature != kExtendedBootSig || std::memcmp(b.VolumeLabel, "NO NAME    ", 11) == 0)
    return;
  int n = 11;
  while (n > 0 && (b.VolumeLabel[n - 1] == ' ' || b.VolumeLabel[n - 1] == '\0')) n--;
  std::memcpy(label, b.VolumeLabel, static_cast<size_t>(n));
  label[n] = '\0';
}

int FindFatVolume(const uint8_t* boot, uint32_t length, ListedVolume* volume) {
  volume->FatBits = 0;
  volume->Clusters = 0;
  volume->Label[0] = '\0';
  DOSBOOT b;
  std::memcpy(&b, boot, sizeof b);
  if (b.Signature != kBootSignature) return 0;
  if (b.JMP != kJmpShort && b.JMP != kJmpNear) return 0;
  const uint32_t spc = b.SectorsPerCluster;
  if (b.BytesPerSector != kBytesPerSector || spc == 0 || (spc & (spc - 1)) != 0) return 0;
  if (b.ReservedSectorsAt0 == 0 || b.NumberOfFATs == 0 || b.NumberOfSectorsPerFAT == 0) return 0;
  if (b.NumberOfRootDirectoryEntries == 0) return 0;  // FAT32 keeps its root in clusters
  const uint64_t total = b.TotalSectors3_x != 0 ? b.TotalSectors3_x : b.TotalSectors4_x;
  if (length != 0 && total > length) return 0;
  const uint64_t root =
      (uint64_t{b.NumberOfRootDirectoryEntries} * kDirEntryBytes + kBytesPerSector - 1) /
      kBytesPerSector;
  const uint64_t overhead =
      b.ReservedSectorsAt0 + uint64_t{b.NumberOfFATs} * b.NumberOfSectorsPerFAT + root;
  if (total <= overhead) return 0;
  const uint64_t clusters = (total - overhead) / spc;
  if (clusters == 0 || clusters > kFat16MaxClusters) return 0;
  volume->FatBits = clusters <= kFat12MaxClusters ? 12 : 16;
  ReadVolumeLabel(b, volume->Label);
  volume->Clusters = static_cast<uint32_t>(clusters);
  return 1;
}
