// The listing of `zurar --list`: every disk of every adapter with its
// partition table as the partition list shows it, gathered along the
// interactive run's own path (adapter discovery, the disk scan, the block 0
// read, the partition list's slot loading) without writing anything.
#pragma once
#include <cstdint>

#include "app/disk_content.h"

// A FAT volume found at a partition's first block.
struct ListedVolume {
  uint8_t FatBits;    // 12 or 16; 0 when no FAT12/FAT16 volume is there
  uint32_t Clusters;  // data clusters, as readers count them
  char Label[12];     // the boot sector's label, blanks at its end dropped; "" for none
};

// One line of the partition list.
struct ListedEntry {
  uint8_t Slot;    // entry number in block 0 (0 to 3)
  uint8_t Active;  // the entry's boot indicator byte
  uint8_t OSType;
  const char* Label;  // the list's seven-character type label
  uint32_t StartCyl;  // as the list line shows them
  uint32_t EndCyl;
  uint32_t Megs;
  uint32_t StartingSector;  // the entry's block fields
  uint32_t PartitionLength;
  uint8_t Own;               // 1: in this program's own encoding
  uint8_t VolumeSought;      // 1: an own DOS or ZIDAZUR entry, whose volume was looked for
  uint8_t VolumeUnreadable;  // 1: its first block could not be read
  ListedVolume Volume;
};

struct ListedTable {
  uint8_t Signed;  // block 0 carries the signature; else the list starts empty
  uint8_t Count;
  ListedEntry Entries[4];
};

// The GPT partitions of a disk, as many as are listed.
inline constexpr uint32_t kListedGptPartitions = 128;
struct ListedGpt {
  uint32_t Count;      // used entries of the GPT; the first kListedGptPartitions are listed
  uint8_t FromBackup;  // read from the backup header at the disk's end
  GptPartition Partitions[kListedGptPartitions];
};

struct ListedDisk {
  uint8_t Target;
  char Name[31];
  uint32_t Cylinders;  // as the disk menu measures them
  uint64_t Blocks;     // cylinders x heads x sectors: 2^32 on the largest disks
  double Megabytes;    // DiskMegabytes(Blocks), the figure of "Logical Disk Info"
  uint8_t TableRead;   // 0: block 0 could not be read
  ListedTable Table;
  DiskContent Content;  // anything but CONTENT_NONE: the editor opens the table read-only
  ListedGpt Gpt;        // when Content.Gpt is GPT_VALID
};

struct ListedController {
  uint8_t Slot;
  uint8_t IsVEXA480;
  uint8_t IsPrimary;
  uint8_t IRQ;
  uint16_t BasePort;  // the 350 family's port
  uint8_t NumberOfDisks;
  ListedDisk Disks[7];
};

// As many adapters as discovery finds (kMaxControllers); a number of the
// listing's own, so that a reader of the records needs no controller header.
inline constexpr int kListedControllers = 6;

struct DiskListing {
  uint16_t NumberOfControllers;  // 0: no adapter found
  ListedController Controllers[kListedControllers];
};

// Lists every disk through the adapters. Gives 0.
int ListDisks(DiskListing* listing);

// Lists the table of the working copy of block 0 (bootarea) as the editor
// would show it, looking for volumes with `readblock`. Gives the number of
// entries.
int ListTable(ListedTable* table, BlockReader readblock);

// Lists the table of `block0`, a disk's block 0 read without the adapters
// (an image being undone), as ListTable lists the working copy, which is
// not kept. The volume of an entry whose volume is sought (VolumeSought) is
// the caller's to give, with ListVolumeOf. Gives the number of entries.
int ListBlock0Table(const uint8_t* block0, ListedTable* table);

// Gives a listed entry its volume from the partition's first block `boot`
// (nullptr: that block could not be read).
void ListVolumeOf(ListedEntry* entry, const uint8_t* boot);

// The FAT12 or FAT16 volume whose boot sector is `boot`, in a partition of
// `length` blocks (0: not known). Gives 1 and fills *volume when the boot
// sector describes a volume that fits, else 0 with FatBits 0.
int FindFatVolume(const uint8_t* boot, uint32_t length, ListedVolume* volume);
