// Layout of an empty FAT12/FAT16 volume on one partition: which FAT type,
// how many blocks per cluster, how large the allocation tables are and
// where each region lies. Pure arithmetic; nothing here touches the disk.
#pragma once
#include <cstdint>

// Published limits of the FAT format, counted in data clusters as every
// reader counts them: (blocks - reserved - tables - root) / cluster size.
inline constexpr uint32_t kFat12MaxClusters = 4084;    // 4085 and up read as FAT16
inline constexpr uint32_t kFat16MinClusters = 4087;    // 4085 and 4086 are read
                                                       // differently by different systems
inline constexpr uint32_t kFat16MaxClusters = 65524;   // 65525 and up read as FAT32
inline constexpr uint16_t kMaxSectorsPerCluster = 64;  // 32 KiB clusters
inline constexpr uint32_t kRootDirSectors = 32;        // 512 entries of 32 bytes
inline constexpr uint32_t kDirEntryBytes = 32;         // one directory entry
inline constexpr uint32_t kFat16EntryBytes = 2;        // one FAT16 table entry
inline constexpr uint32_t kFirstDataCluster = 2;       // entries 0 and 1 are the table's head

// The volume boot sector as the formatter writes it.
inline constexpr uint16_t kBytesPerSector = 512;
inline constexpr uint16_t kRootDirEntries = 512;
inline constexpr uint16_t kReservedSectors = 1;  // the boot sector alone
inline constexpr uint8_t kNumberOfFATs = 2;
static_assert(kRootDirSectors * kBytesPerSector == kRootDirEntries * kDirEntryBytes);
inline constexpr uint8_t kMediaFixedDisk = 0xF8;   // also the first byte of each table
inline constexpr uint8_t kFirstHardDisk = 0x80;    // BIOS drive number
inline constexpr uint8_t kExtendedBootSig = 0x29;  // serial, label and type follow
inline constexpr uint8_t kJmpShort = 0xEB;
inline constexpr uint8_t kJmpNear = 0xE9;  // other formatters' jump, also read as a volume
// The bytes after kJmpShort: 0x3C, the jump over the parameter block to the
// boot code, then a NOP (0x90); read as a little-endian word.
inline constexpr uint16_t kJmpOverBPB = 0x903C;
// A table's last block past its last cluster: every entry marked bad
// (0xFFF7, low byte first), so that no reader counts them free.
inline constexpr uint8_t kBadEntryLow = 0xFF;
inline constexpr uint8_t kBadEntryHigh = 0xF7;

// The volume boot sector as a record, as the formatter builds it
// (little-endian, read and written in place).
#pragma pack(push, 1)
struct DosBoot {
  uint8_t JMP;
  uint16_t RelAddr;
  char OEMName[8];
  uint16_t BytesPerSector;
  uint8_t SectorsPerCluster;
  uint16_t ReservedSectorsAt0;
  uint8_t NumberOfFATs;
  uint16_t NumberOfRootDirectoryEntries;
  uint16_t TotalSectors3_x;
  uint8_t MediaDescriptorByte;
  uint16_t NumberOfSectorsPerFAT;
  uint16_t SectorsPerTrack;
  uint16_t NumberOfHeads;
  uint32_t NumberOfHiddenSectors;
  uint32_t TotalSectors4_x;
  uint8_t PhysicalDriveNumber;
  uint8_t Reserved;
  uint8_t BootSignature;
  uint8_t VolumeID[4];
  char VolumeLabel[11];
  char SystemFATType[8];
  uint8_t BootStrap[448];
  uint16_t Signature;
};
#pragma pack(pop)
typedef DosBoot DOSBOOT;
static_assert(sizeof(DOSBOOT) == kBytesPerSector);

// Results of ComputeFatLayout.
inline constexpr int FAT_LAYOUT_OK = 0;
inline constexpr int FAT_LAYOUT_BAD_RANGE = 1;  // end before start, or blocks past 2^32
inline constexpr int FAT_LAYOUT_TOO_LARGE = 2;  // more than 65524 clusters of 64 blocks

struct FatLayout {
  uint8_t IsFAT12;             // 1: FAT12, 0: FAT16 (the type actually used)
  uint32_t WasteSectors;       // 63 when the partition starts at cylinder 0
  uint32_t StartingSector;     // block address of the boot sector
  uint32_t TotalSectors;       // blocks in the volume
  uint16_t SectorsPerCluster;  // 1 to 64
  uint32_t NumberOfClusters;   // TotalSectors / SectorsPerCluster: FAT entries provided for
  uint16_t SectorsPerFAT;      // blocks in one allocation table
  uint32_t BadEntriesStart;    // offset in the tables' last block from which the tail is filled
  uint32_t FirstFATSector;
  uint32_t SecondFATSector;
  uint32_t RootDirSector;
  uint32_t DataClusters;  // clusters of the data area, as readers count them
};

// Works out the volume for a partition of cylinders StartCyl to EndCyl
// (945 blocks each; a partition at cylinder 0 skips the first track) of
// type OSType. Type 0x01 asks for FAT12, every other type for FAT16, with
// 4, 8, 16 or 32 blocks per cluster by the volume's size. A volume that
// readers would take for another FAT type than it declares is never built:
// FAT16 moves to smaller clusters (down to 1 block) when it has too few
// clusters and to larger ones (up to 64 blocks) when it has more than it
// can address; where the asked type fits no cluster size, the other type
// is used. Fills *layout and returns FAT_LAYOUT_OK, or returns a refusal
// and leaves *layout zeroed.
int ComputeFatLayout(uint32_t StartCyl, uint32_t EndCyl, uint8_t OSType, FatLayout* layout);

// Number of blocks the writer puts on the disk for this layout.
uint32_t FatLayoutBlockWrites(const FatLayout* layout);
