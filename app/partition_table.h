// The partition table of block 0, with no screen: the record and its
// layout, the fixed partition geometry, how a partition's cylinder range is
// written into a table entry and read back, where an entry lies, the
// partition type bytes with their labels and rules, the line that shows a
// partition in the partition list, free cylinders, and where a new
// partition is placed (the range offered and the slot it goes into).
//
// Everything here works on the record and four slots handed in, and on the
// module's one state, the open disk's GPT fence (OpenDiskFence, below);
// nothing reads the adapters, the screen or the application's globals, so
// every rule can be tried on a table of cases. The working copy the editor uses is
// the application's (`BootSector` and `MyPartitions`, app/app.h).
//
// Geometry. Every partition is measured in cylinders of 15 heads x 63
// sectors = 945 blocks, whatever the adapter family. Cylinder k covers blocks
// k * 945 to k * 945 + 944. The first track (blocks 0 to 62) belongs to no
// partition, so a partition starting at cylinder 0 begins at block 63 (head
// 1, sector 1); every other partition begins on a cylinder boundary.
//
// Tables written by other tools. An entry this system did not write (another
// geometry, a start off a cylinder boundary, cylinder bytes that disagree
// with the block fields, saturated cylinder bytes past 8 GB) is listed and
// protected by where its blocks lie:
//   - PartitionEntryCylinders gives the cylinders an entry occupies: for an
//     entry in this system's own encoding its decoded range, for any other
//     the cylinders of its block fields. The editor loads every slot through
//     it, so the list, the free-space test, the offered defaults and the
//     overlap test all see the same cylinders.
//   - EncodePartitionTable rewrites only the entries of slots that changed
//     (PartitionSlotChanged): a slot the user left alone keeps its entry byte
//     for byte as read, whatever tool wrote it.
//   - IsOwnPartitionEntry tells whether an entry follows this system's own
//     encoding, so that the formatter can refuse an entry whose cylinder
//     numbers do not say where its blocks are.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the boot record's multi-byte fields are read in place as little-endian values");

// ---- geometry and units -----------------------------------------------------
// Bytes of one block (sector) of a disk; block 0 holds the table.
inline constexpr uint32_t kBlockSize = 512;
inline constexpr uint32_t SectorsPerCylinder = 945;  // 15 heads x 63 sectors
inline constexpr uint8_t kHeadsPerCylinder = 15;
inline constexpr uint8_t kSectorsPerTrack = 63;
inline constexpr uint32_t kBlocksPerMegabyte = 2048;
// A DOS partition lies within the cylinders its entry's 10-bit cylinder
// fields can hold: 0 to 1023.
inline constexpr uint32_t kDOSCylinders = 1024;

// ---- the slots ----------------------------------------------------------------
// The editor's view of one table entry: its type and cylinders as loaded
// (LoadPartitionSlot) or as the user made them. Slot n is entry n.
struct LocalPartitionInfo {
  uint8_t Created;  // 1 when made in this session and not formatted since
  uint8_t OSType;   // type byte; kTypeEmpty: the slot is free
  uint8_t Active;   // not used
  uint32_t StartCyl;
  uint32_t EndCyl;
};

// ---- the record -------------------------------------------------------------
// One 16-byte partition table entry. Cylinder numbers in the CHS bytes keep
// only their bits 0 to 9 (modulo 1024).
struct __attribute__((packed)) PartitionEntry {
  uint8_t Active;            // boot indicator: 0x80 active, 0 not; never set here
  uint8_t StartHead;         // head of the first sector
  uint8_t StartCyl0;         // bits 0-5 sector (from 1), bits 6-7 cylinder bits 8-9
  uint8_t StartCyl1;         // cylinder bits 0-7
  uint8_t OSType;            // partition type byte; 0: empty slot
  uint8_t EndHead;           // head of the last sector
  uint8_t EndCyl0;           // bits 0-5 sector, bits 6-7 cylinder bits 8-9
  uint8_t EndCyl1;           // cylinder bits 0-7
  uint32_t StartingSector;   // block address of the first sector
  uint32_t PartitionLength;  // number of blocks
};
static_assert(sizeof(PartitionEntry) == 16);

// Block 0 of a disk: loader code and messages, four entries, the signature.
struct __attribute__((packed)) BootSector {
  uint8_t Reserved0[446];
  PartitionEntry Partition[4];  // entry n is slot n
  uint16_t CheckSum;            // 0xAA55: byte 510 is 0x55, byte 511 is 0xAA
};
static_assert(sizeof(BootSector) == kBlockSize);

inline constexpr uint16_t kBootSignature = 0xAA55;

// 1 when the record carries the signature (byte 510 is 0x55 and byte 511 is
// 0xAA), else 0. A record without it is replaced whole by `bootstrap`.
int BootSectorValid(const struct BootSector* record);

// ---- partition types and their rules -------------------------------------------
inline constexpr uint8_t kTypeEmpty = 0x00;
inline constexpr uint8_t kTypeDOS12 = 0x01;     // DOS, FAT12
inline constexpr uint8_t kTypeDOS16 = 0x04;     // DOS, FAT16
inline constexpr uint8_t kTypeExtended = 0x05;  // extended DOS; recognised only
inline constexpr uint8_t kTypeDOSBig = 0x06;    // DOS, FAT16; recognised only
inline constexpr uint8_t kTypeZIDAZUR = 0xFE;   // the adapters' own type

// A type 0x01 partition of this many blocks or more is written as type 0x04.
inline constexpr uint32_t kFAT16MinLength = 16348;

// 1 for the types that count as an existing DOS partition (0x01, 0x04,
// 0x06), else 0. Creation refuses a second DOS partition.
int IsDOSPartitionType(uint8_t OSType);
// 1 for the types that may be formatted (0x01, 0x04, 0x06, 0xFE), else 0.
int IsFormattableType(uint8_t OSType);
// 1 for the type formatted as FAT12 (0x01); every other type is FAT16.
int IsFAT12Type(uint8_t OSType);
// 1 for the type whose cylinders are decoded from the 32-bit block fields
// (0xFE), else 0: every other type is decoded from its CHS bytes.
int UsesBlockFields(uint8_t OSType);

// The seven-character label of a type byte: "  DOS  " for 0x01, 0x04 and
// 0x06, "Ext-DOS" for 0x05, "ZIDAZUR" for 0xFE, "Non-DOS" for any other
// type, and seven blanks for 0 (an empty slot, which is never listed). The
// text is static and NUL-terminated.
const char* PartitionTypeLabel(uint8_t OSType);

// ---- decoding and encoding ----------------------------------------------------
// Decodes one entry. Gives the type byte; when it is not 0, also stores the
// partition's first and last cylinder in *StartCyl and *EndCyl (left
// untouched for an empty entry). Type 0xFE is decoded from its block fields:
// start = StartingSector / 945, end = PartitionLength / 945 + start, less 1
// when start is not 0. Every other type is decoded from its CHS cylinder
// bytes, so its cylinders never exceed 1023. An entry written elsewhere can
// decode to an end before its start; the numbers are given as decoded.
uint8_t DecodePartitionEntry(const PartitionEntry* entry, uint32_t* StartCyl, uint32_t* EndCyl);

// Writes one slot into one entry, unconditionally, as this system encodes
// it: all 16 bytes 0 for an empty slot (type 0); otherwise start at head 1,
// sector 1, block 63 for start cylinder 0 and at head 0, sector 1, block
// start x 945 otherwise; end at head 14, sector 63; cylinder bytes modulo
// 1024; length (end - start + 1) x 945, less 63 from cylinder 0. A type 0x01
// slot of 16348 blocks or more becomes type 0x04, in the entry and in the
// slot. The entry's boot indicator (Active) is kept. The slot's cylinders
// must lie within 2^32 blocks (creation never offers more).
void EncodePartitionEntry(PartitionEntry* entry, LocalPartitionInfo* slot);

// 1 when the slot no longer says what the entry says: its type, or for a
// used slot its start or end cylinder, differs from the entry's type and
// PartitionEntryCylinders. 0 when the slot is as the entry was loaded (or
// last encoded). Creation fills only empty slots and deletion clears the
// entry with the slot, so the slots the user touched are exactly the changed
// ones; no mark has to be kept beside the slots.
int PartitionSlotChanged(const PartitionEntry* entry, const LocalPartitionInfo* slot);

// Rewrites the table of `record` from the four slots (slots[0] to slots[3]),
// in slot order. The entry of a changed slot (PartitionSlotChanged) is
// encoded by EncodePartitionEntry, which may raise the slot's type from 0x01
// to 0x04; the entry of an unchanged slot is left byte for byte as it is, so
// entries written by other tools survive every rewrite of the table. For an
// entry this system wrote the result is the same either way.
void EncodePartitionTable(struct BootSector* record, LocalPartitionInfo slots[4]);

// 1 when the entry follows this system's own encoding exactly: decoding it
// and encoding the result (Active kept) reproduces all 16 bytes. An empty
// entry is its own encoding only when all 16 bytes are 0. An entry that is
// not its own encoding has cylinder numbers that do not tell where its blocks
// lie; the formatter must not format it from those numbers.
int IsOwnPartitionEntry(const PartitionEntry* entry);

// ---- cylinders an entry occupies ------------------------------------------------
// A range of 945-block cylinders, both ends inclusive.
struct CylinderRange {
  uint32_t StartCyl;
  uint32_t EndCyl;
};

// The cylinders an entry occupies, the one notion the list, the free-space
// test, the offered defaults and the overlap test share. Gives the type byte;
// when it is not 0, also stores the first and last cylinder (first <= last).
//   - An entry in this system's own encoding (IsOwnPartitionEntry): its
//     decoded range, so nothing moves on this system's own disks.
//   - Any other entry: the cylinders of its blocks, first = StartingSector /
//     945 and last = (StartingSector + PartitionLength - 1) / 945, counted in
//     64 bits (a start near the top plus a length can pass 2^32 blocks, and
//     the cylinder still fits 32 bits). An entry of length 0 (a tool that
//     wrote only cylinder bytes) occupies its decoded range, taken from the
//     lower to the higher number.
// Cylinders past the end of the disk are given as the entry claims them; the
// free-space arithmetic only ever looks at the disk's own cylinders.
uint8_t PartitionEntryCylinders(const PartitionEntry* entry, uint32_t* StartCyl, uint32_t* EndCyl);

// The size in megabytes an entry is listed with: for an entry in the own
// encoding, or one of length 0, that of its cylinders (PartitionMegabytes),
// for any other its PartitionLength in whole 2048-block units. 0 for an
// empty entry.
uint32_t PartitionEntryMegabytes(const PartitionEntry* entry);

// Fills one slot from one entry, as the editor does for all four when it
// opens a disk: the type, the cylinders of PartitionEntryCylinders, Created
// 0. The cylinders of an empty slot are left as they were.
void LoadPartitionSlot(const PartitionEntry* entry, LocalPartitionInfo* slot);

// ---- free cylinders ------------------------------------------------------------
// Cylinders of the open disk that no partition may share although no slot
// holds them: those of its GPT's partitions and of the GPT itself (filled by
// BuildGptFence, app/gpt.h) and those of the logical partitions of its EBR
// chain and of the EBRs that describe them (app/disk_content.h), as runs
// sorted by start, none overlapping.
// Empty when the disk has neither. The free-space functions below, and so
// the offered range and the overlap test, and the formatter consult it.
// Logical partitions of a DOS table's EBR chain that are kept apart from
// the slots: at most this many.
inline constexpr uint32_t kMaxLogicalPartitions = 256;
inline constexpr uint32_t kMaxFenceRuns = 8192 + 3 + 2 * kMaxLogicalPartitions;
struct CylinderFence {
  uint32_t Count;
  CylinderRange Runs[kMaxFenceRuns];
};
extern CylinderFence OpenDiskFence;

// Adds the cylinders of blocks first to last (inclusive; none when first >
// last) to *fence, as long as it has room; FenceMerge then sorts its runs
// and merges those that overlap or touch. A cylinder counts when any of its
// blocks is in the range.
void FenceAddBlocks(CylinderFence* fence, uint64_t first, uint64_t last);
void FenceMerge(CylinderFence* fence);

// 1 when no run of *fence shares a cylinder with StartCyl to EndCyl, else 0.
int FenceFree(const CylinderFence* fence, uint32_t StartCyl, uint32_t EndCyl);

// 1 when no used slot (type not 0) shares a cylinder with StartCyl to EndCyl
// (StartCyl <= EndCyl), and no run of OpenDiskFence does, else 0.
int CylindersFree(const LocalPartitionInfo slots[4], uint32_t StartCyl, uint32_t EndCyl);

// The lowest run of free cylinders within first to last: the lowest cylinder
// from `first` on that no used slot (nor OpenDiskFence) occupies, up to the
// cylinder before the next occupied one or `last`, whichever comes first.
// Gives 1 and stores the run in *gap; 0 when every cylinder from first to
// last is occupied (or first > last).
int FirstFreeGap(const LocalPartitionInfo slots[4], uint32_t first, uint32_t last,
                 CylinderRange* gap);

// ---- the partition list line ---------------------------------------------------
// Size in megabytes of the cylinders StartCyl to EndCyl: whole 2048-block
// units of (EndCyl - StartCyl + 1) x 945 blocks, remainder dropped (the 63
// blocks of the first track are not subtracted). 0 when EndCyl is before
// StartCyl.
uint32_t PartitionMegabytes(uint32_t StartCyl, uint32_t EndCyl);

// Room for any partition line with its terminating NUL.
inline constexpr size_t kPartitionLineSize = 81;
// Columns of the partition list a line may take: the list's text area, which
// its light bar covers (columns 49 to 77).
inline constexpr size_t kPartitionLineWidth = 29;

// Writes the partition's line of the partition list into `line` (at most
// `size` bytes with the NUL; kPartitionLineSize always suffices) and gives
// `line`. The line is "\xB3%-7s\xB3   %-4ld  %-4ld  %-4ld" with the label, the
// start and end cylinder and the size in megabytes (0xB3 is the code page 437
// vertical line) whenever that fits kPartitionLineWidth columns. A line with
// larger figures takes the compact form: the label, then the start, end and
// size each after one blank (the blank before the start is dropped when
// nothing else makes room), and a size that still does not fit is given as
// whole gigabytes of 1024 megabytes with a "G", or past 999 G as terabytes
// of 1024 G with one decimal, cut down, and a "T". Cylinders are never
// shortened; every line of a disk up to 2^32 blocks fits.
char* MakePartitionLine(char* line, size_t size, const char* label, uint32_t StartCyl,
                        uint32_t EndCyl, uint32_t Megabytes);

// ---- placing a new partition ------------------------------------------------------
// The range the creation dialog offers on a disk of `cylinders` cylinders
// (a DOS range, `dos`, stays within cylinder 1023). The single pass over
// the slots from cylinder 0 gives the start and the last cylinder the end,
// as long as all of that is free; otherwise the largest run of free
// cylinders (the lowest of equal ones), so that accepting the offer creates
// a partition whenever any cylinder is free. Gives 1 and stores the range;
// 0 when no cylinder the type may use is free.
int DefaultPartitionRange(const LocalPartitionInfo slots[4], bool dos, uint32_t cylinders,
                          CylinderRange* range);

// The slot a new partition starting at StartCyl goes into: the first empty
// one before the first used slot that starts after it, else the first empty
// one from there on; -1 when all four are used. Together the two passes
// look at slots 0 to 3 in order, so this is the first empty slot: slots are
// never moved, and a table filled from cylinder 0 up stays in cylinder
// order. (Creation is offered only while a slot is empty.)
int newslot(const LocalPartitionInfo slots[4], uint32_t StartCyl);

// ---- checks of a new partition ----------------------------------------------------
// The slot that holds a DOS partition (of either FAT type), or -1: a disk
// has one at most.
int DOSPartitionSlot(const LocalPartitionInfo slots[4]);

// What the creation dialog says of a range typed for a new partition, in the
// order it checks: a DOS range past cylinder 1023, a range not within the
// disk's `cylinders` (or ending before it starts), cylinders another slot or
// OpenDiskFence already holds.
inline constexpr int kRangeFits = 0;
inline constexpr int kRangePastDOSLimit = 1;
inline constexpr int kRangeInvalid = 2;
inline constexpr int kRangeOverlaps = 3;
int CheckNewPartitionRange(const LocalPartitionInfo slots[4], bool dos, uint32_t cylinders,
                           uint32_t StartCyl, uint32_t EndCyl);
