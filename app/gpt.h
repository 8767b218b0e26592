// The GUID partition table, read so that its partitions are never offered
// or formatted over: a disk with a hybrid block 0 (an 0xEE entry over the
// first blocks and entries copying some GPT partitions) holds partitions
// that only the GPT names. Reading only; nothing here writes or draws.
//
// The primary header is at block 1. It counts when its signature is "EFI
// PART", its header CRC is right, it says it is at block 1, its usable
// range is in order and its entry array (at most kGptMaxArrayBytes) has the
// CRC the header gives. A header whose own CRC is right but whose array
// cannot be read or fails its CRC is damaged: the disk then has a GPT whose
// partitions are not known. Without a primary header, the backup header in
// the disk's last block is read the same way (saying it is at that block).
#pragma once
#include <cstdint>

#include "app/partition_table.h"

// Reads one block into `buffer` (512 bytes); 0 when it was read.
typedef int (*BlockReader)(uint32_t lba, uint8_t* buffer);

inline constexpr uint32_t kGptHeaderLBA = 1;
inline constexpr uint32_t kGptMinHeaderSize = 92;
inline constexpr uint32_t kGptEntrySize = 128;  // the smallest entry size; others are 128 x 2^n
inline constexpr uint32_t kGptMaxArrayBytes = 1024 * 1024;
inline constexpr uint32_t kGptMaxEntries = kGptMaxArrayBytes / kGptEntrySize;
inline constexpr int kGptNameLength = 36;  // UTF-16 code units of an entry's name

// ReadGpt's results.
inline constexpr int GPT_ABSENT = 0;   // no valid header at block 1
inline constexpr int GPT_VALID = 1;    // header and array read, both CRCs right
inline constexpr int GPT_DAMAGED = 2;  // a valid header whose array could not be used

// One used entry of the array.
struct GptPartition {
  uint32_t Number;  // entry number, from 1
  uint64_t FirstLBA;
  uint64_t LastLBA;  // inclusive
  uint8_t TypeGuid[16];
  char Name[kGptNameLength + 1];  // ASCII; other characters as '?'
};

struct GptTable {
  uint64_t FirstUsableLBA;
  uint64_t LastUsableLBA;
  uint64_t AlternateLBA;  // where the backup header says it is
  uint64_t EntryArrayLBA;
  uint32_t EntryArrayBlocks;
  uint32_t Count;      // used entries
  uint8_t FromBackup;  // read from the backup header in the last block
  GptPartition Partitions[kGptMaxEntries];
};

// Reads the GPT of a disk of `disk_blocks` blocks with `readblock`; fills
// *table for GPT_VALID (Count 0 otherwise).
int ReadGpt(BlockReader readblock, uint64_t disk_blocks, GptTable* table);

// The text form of a type GUID, as GPT tools print it (mixed-endian, upper
// case): 37 bytes with the NUL.
void GptGuidText(const uint8_t guid[16], char text[37]);

// ---- the cylinders a GPT holds ------------------------------------------------
static_assert(kGptMaxEntries + 3 <= kMaxFenceRuns, "a fence holds every run of a GPT");

// Fills *fence (app/partition_table.h) from *table of a disk of
// `disk_blocks` blocks: every partition's cylinders and those of the GPT's
// own blocks (everything outside the usable range, and the entry array),
// sorted and merged. A cylinder counts when any of its blocks is the GPT's.
void BuildGptFence(const GptTable* table, uint64_t disk_blocks, CylinderFence* fence);
