// Applying a layout: one disk's partition table (and the volumes on its
// partitions) as a record, checked by the rules of the creation dialog and
// made on the first disk of the first adapter through the same operations
// as the partition editor: deletion of what the layout no longer holds,
// creation in the slot the layout names, the encoder, the formatter, and
// block 0 written once at the end. Nothing here draws.
#pragma once
#include <cstdint>

#include "app/disk_content.h"
#include "app/fatlayout.h"
#include "app/listing.h"

// What a layout says of one slot.
inline constexpr uint8_t LAYOUT_EMPTY = 0;
inline constexpr uint8_t LAYOUT_DOS = 1;      // a DOS partition, made as creation makes it
inline constexpr uint8_t LAYOUT_ZIDAZUR = 2;  // a ZIDAZUR partition, likewise
inline constexpr uint8_t LAYOUT_KEEP = 3;     // another program's entry, by its block fields

// The volume a layout asks for on a DOS or ZIDAZUR partition.
inline constexpr uint8_t LAYOUT_NO_VOLUME = 0;
inline constexpr uint8_t LAYOUT_FAT12 = 12;
inline constexpr uint8_t LAYOUT_FAT16 = 16;

// The boot indicator byte of an active entry.
inline constexpr uint8_t kActiveEntry = 0x80;

// Room for the host folder a volume's files come from, and for a volume
// label (eleven characters, as the boot sector holds it).
inline constexpr int kLayoutPathBytes = 4096;
inline constexpr int kVolumeLabelChars = 11;

struct LayoutEntry {
  uint8_t Kind;
  uint8_t Active;     // LAYOUT_DOS, LAYOUT_ZIDAZUR: the boot indicator byte
  uint32_t StartCyl;  // LAYOUT_DOS, LAYOUT_ZIDAZUR: 945-block cylinders
  uint32_t EndCyl;
  uint8_t Volume;  // LAYOUT_DOS, LAYOUT_ZIDAZUR: LAYOUT_NO_VOLUME, LAYOUT_FAT12 or LAYOUT_FAT16
  uint8_t OSType;  // LAYOUT_KEEP: the entry's type byte
  uint32_t StartingSector;  // LAYOUT_KEEP: the entry's block fields
  uint32_t PartitionLength;
  char Files[kLayoutPathBytes];       // with a volume: the host folder copied into its root
  char Label[kVolumeLabelChars + 1];  // with a volume: its label ("": left as it is)
};

struct DiskLayout {
  uint8_t IsVEXA480;   // the adapter family the disk was measured on
  uint32_t Cylinders;  // the disk's cylinders, as the disk menu measures them
  LayoutEntry Slots[4];
};

// Why a layout, or one of its slots on one disk, cannot be made.
inline constexpr int LAYOUT_OK = 0;
inline constexpr int LAYOUT_BAD_RANGE = 1;       // start after end, or past the disk's cylinders
inline constexpr int LAYOUT_DOS_LIMIT = 2;       // a DOS partition past cylinder 1023
inline constexpr int LAYOUT_OVERLAP = 3;         // shares cylinders with another entry
inline constexpr int LAYOUT_DOS_EXISTS = 4;      // a second DOS partition
inline constexpr int LAYOUT_VOLUME_TYPE = 5;     // the formatter makes the other FAT type here
inline constexpr int LAYOUT_VOLUME_REFUSED = 6;  // no FAT volume fits the partition
inline constexpr int LAYOUT_KEEP_MISSING = 7;    // the disk has not the entry to keep
inline constexpr int LAYOUT_FOREIGN_IN_WAY = 8;  // another program's entry the layout does not keep
inline constexpr int LAYOUT_ACTIVE = 9;          // a second active entry
inline constexpr int LAYOUT_NO_DISK = 10;        // no disk answers on the first target
inline constexpr int LAYOUT_READ_FAILED = 11;    // block 0 could not be read
inline constexpr int LAYOUT_WRITE_FAILED = 12;   // a block write failed
inline constexpr int LAYOUT_DISK_CONTENT = 13;   // block 0 must stay: see Content
inline constexpr int LAYOUT_FILL_FAILED = 14;    // files or label could not go in: see FillText

// LayoutFault.Other of an overlap with a partition of the open disk's fence
// (its GPT's, or a logical one of its EBR chain) rather than a slot.
inline constexpr uint8_t LAYOUT_OVERLAP_GPT = 4;

struct LayoutFault {
  int Code;       // LAYOUT_OK when there is none
  uint8_t Slot;   // the slot it concerns
  uint8_t Other;  // LAYOUT_OVERLAP, LAYOUT_DOS_EXISTS, LAYOUT_ACTIVE: the slot it meets
                  // (LAYOUT_OVERLAP_GPT: a GPT or logical partition)
};

// The words of a fault, without its slot: the screens' own text where a
// screen says it.
const char* LayoutFaultText(int code);

// The FAT type (12 or 16) the formatter builds on cylinders StartCyl to
// EndCyl for a slot of this kind, or 0 when it builds none.
uint8_t LayoutVolumeBits(uint8_t Kind, uint32_t StartCyl, uint32_t EndCyl);

// The volume the formatter builds on a DOS or ZIDAZUR slot of the layout:
// 1 with *volume filled, else 0.
int LayoutFatLayout(const LayoutEntry* want, FatLayout* volume);

// What a listed entry is to a layout: LAYOUT_DOS or LAYOUT_ZIDAZUR for an
// entry that creation makes exactly so again from its cylinders (the own
// encoding, and the type the encoder gives that length), LAYOUT_KEEP for
// any other.
uint8_t LayoutKindOf(const ListedEntry* entry);

// The layout of a listed disk measured on an adapter of the given family:
// DOS and ZIDAZUR entries by their cylinders, with the volume found on each
// when it is of the FAT type the formatter builds there; every other entry
// kept by its block fields.
void LayoutOfDisk(const ListedDisk* disk, uint8_t IsVEXA480, DiskLayout* layout);

// Checks a layout on a disk of `Cylinders` cylinders as the creation
// dialog checks each new partition, slot by slot, against every entry of
// the layout (kept ones included) before it: range, DOS limit, overlap, one
// DOS partition; and that each volume asked for is the one the formatter
// builds there; and that at most one entry is active. Gives LAYOUT_OK, or
// the first fault with *fault filled.
int CheckLayout(const DiskLayout* layout, uint32_t Cylinders, LayoutFault* fault);

// What applying a layout found, planned and did on one disk.
struct LayoutOutcome {
  LayoutFault Fault;       // LAYOUT_OK: the layout was (or would be) made
  uint32_t Cylinders;      // the disk's, as the disk menu measures them
  uint8_t Signed;          // block 0 carried the signature before
  DiskContent Content;     // what the disk holds besides its table
  ListedTable Before;      // the table as read
  ListedTable After;       // as written (dry run: as it would be)
  uint8_t Deleted[4];      // 1: the slot's entry goes
  uint8_t Created[4];      // 1: the slot gets a new entry
  uint8_t Formatted[4];    // 1: the slot's partition gets a new volume
  FatLayout Volumes[4];    // the volumes, where Formatted
  uint8_t Filled[4];       // 1: files or the label change blocks of the slot's volume
  uint32_t FillBlocks[4];  // the blocks they change (dry run: would change)
  char FillText[1024];     // LAYOUT_FILL_FAILED: why, naming the file
  uint8_t TableChanged;    // block 0 is (or would be) written
  uint32_t BlocksWritten;  // blocks written (dry run: that would be)
};

// Makes the layout on target 0 of the first adapter, through the program's
// own discovery, disk measurement, block 0 read and slot loading. Every
// check is made before the first write; a disk that cannot take the layout
// is left as it is. With `write` 0 nothing is written and the outcome says
// what would be. Gives the fault code (LAYOUT_OK when made).
int ApplyLayout(const DiskLayout* layout, int write, LayoutOutcome* outcome);
