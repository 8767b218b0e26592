// A layout's files and label on a FAT volume: mtools does the work on a
// copy of the volume held by the platform, filled with the volume's
// metadata and used clusters read through the adapter (or, for a volume
// the apply formats, with the blocks the formatter will write); the blocks
// it changed are then written back through the adapter, so that they go
// through the undo journal like every other write.
#pragma once
#include <cstdint>

#include "app/apply_layout.h"

// Puts the slot's files and label into a copy of its volume and counts the
// blocks that differ from the disk; nothing is written. The volume is the
// one formatted in this apply (`formatted` not null) or the one the disk
// holds in the partition of `PartitionLength` blocks from `StartingSector`
// (a volume that claims more blocks is refused). Gives LAYOUT_OK, or
// LAYOUT_FILL_FAILED with outcome->FillText saying why, or
// LAYOUT_READ_FAILED.
int PrepareVolumeFill(int slot, const LayoutEntry* want, const FatLayout* formatted,
                      uint32_t StartingSector, uint32_t PartitionLength, LayoutOutcome* outcome);

// Writes the blocks of the slot's prepared copy that differ from the disk;
// gives LAYOUT_OK or LAYOUT_WRITE_FAILED.
int WriteVolumeFill(int slot, LayoutOutcome* outcome);

// Lets go of every prepared copy.
void ForgetVolumeFills();
