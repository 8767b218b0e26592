// What the open disk holds besides the four entries of block 0: its GPT,
// read so that the GPT's partitions stay occupied; the logical partitions
// of its EBR chain, which stay occupied too; before an unsigned block 0 may
// be replaced, any whole-disk signature or other kind of partition table
// the platform's probe recognises (a file system, an encrypted volume, a
// volume-manager or RAID member, swap; a Sun, SGI or Atari label); and
// whether a signed block 0 is a partition table at all. The blocks all this
// needs are read through the adapter; nothing here writes or draws.
#pragma once
#include <cstdint>

#include "app/gpt.h"

// CheckDiskContent's findings.
inline constexpr uint8_t CONTENT_NONE = 0;         // nothing: an unsigned block 0 may be replaced
inline constexpr uint8_t CONTENT_SIGNATURE = 1;    // a whole-disk signature (Type, Usage)
inline constexpr uint8_t CONTENT_SEVERAL = 2;      // signatures that contradict each other
inline constexpr uint8_t CONTENT_GPT = 3;          // a GPT behind an unsigned block 0
inline constexpr uint8_t CONTENT_GPT_DAMAGED = 4;  // a GPT whose partitions cannot be known
inline constexpr uint8_t CONTENT_UNCHECKED = 5;    // a block could not be read, or the probe failed
inline constexpr uint8_t CONTENT_TABLE = 6;        // a partition table of another kind (Type)

// A logical partition of the EBR chain, in blocks.
struct LogicalPartition {
  uint32_t Number;  // 5 on, as fdisk numbers them
  uint64_t FirstLBA;
  uint64_t Blocks;
};

struct DiskContent {
  uint8_t Kind;
  uint8_t Gpt;  // ReadGpt's result
  char Type[32];
  char Usage[16];
  // The logical partitions of a signed block 0's EBR chain, wherever its
  // entries place them (also outside the extended partition, as fdisk and
  // sfdisk list them); each is in OpenDiskFence.
  uint32_t LogicalCount;
  LogicalPartition Logical[kMaxLogicalPartitions];
};

// The open disk's GPT as last read by CheckDiskContent.
extern GptTable OpenDiskGptTable;

// Reads one block of the current disk through the adapter's transfer
// buffer; 0 when it was read.
int AdapterReadBlock(uint32_t lba, uint8_t* buffer);

// Looks at the current disk (CurrentController, CurrentDisk), whose block 0
// is in bootarea: reads its GPT into OpenDiskGptTable and OpenDiskFence,
// the logical partitions of a signed block 0 into content->Logical and
// OpenDiskFence, and probes it for whole-disk data and other kinds of
// partition table (behind a signed block 0 only a volume's boot sector, or
// a signature under a table that names no partition or names entries no
// table could hold: past the disk's end, over one another, or from block 0
// on). Fills
// *content and gives its Kind; anything but CONTENT_NONE means that block 0
// must not be replaced and the table not written.
int CheckDiskContent(DiskContent* content);

// Forgets the GPT of the disk that was open.
void ForgetDiskContent();

// The finding in a few words for the screen and the listing ("ext4
// (filesystem)", "GPT partition table", ...); static text or `content`'s own.
const char* DiskContentText(const DiskContent* content, char* text, int size);
