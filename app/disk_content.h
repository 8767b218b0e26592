// What the open disk holds besides its partition table: its GPT, read so that
// the GPT's partitions stay occupied, and, before an unsigned block 0 may be
// replaced, any whole-disk signature the platform's probe recognises (a file
// system, an encrypted volume, a volume-manager or RAID member, swap), and
// whether a signed block 0 is a partition table at all. The
// blocks both need are read through the adapter; nothing here writes or
// draws.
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

struct DiskContent {
  uint8_t Kind;
  uint8_t Gpt;  // ReadGpt's result
  char Type[32];
  char Usage[16];
};

// The open disk's GPT as last read by CheckDiskContent.
extern GptTable OpenDiskGptTable;

// Reads one block of the current disk through the adapter's transfer
// buffer; 0 when it was read.
int AdapterReadBlock(uint32_t lba, uint8_t* buffer);

// Looks at the current disk (CurrentController, CurrentDisk), whose block 0
// is in bootarea: reads its GPT into OpenDiskGptTable and OpenDiskFence, and
// probes it for whole-disk data (behind a signed block 0 only a volume's
// boot sector, or a signature under a table that names no partition). Fills
// *content and gives its Kind; anything but CONTENT_NONE means that block 0
// must not be replaced and the table not written.
int CheckDiskContent(DiskContent* content);

// Forgets the GPT of the disk that was open.
void ForgetDiskContent();

// The finding in a few words for the screen and the listing ("ext4
// (filesystem)", "GPT partition table", ...); static text or `content`'s own.
const char* DiskContentText(const DiskContent* content, char* text, int size);
