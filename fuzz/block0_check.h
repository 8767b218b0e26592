// Properties of the master boot record helpers that must hold for any block
// 0 a disk can carry: decoding, the list line, the cylinders an entry really
// occupies, and rewriting the table after deletions, creations and changes
// of the slots, as the partition editor does.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "app/app.h"
#include "app/partition_table.h"

namespace zfuzz {

// One rewrite of the table as the partition editor makes it: the record
// before, which slots were touched and what they asked for (the slots as
// they were handed to the rewrite), then the record and the slots after it.
struct TableRewrite {
  struct BootSector before;
  bool touched[4];
  LocalPartitionInfo wanted[4];
  struct BootSector after;
  LocalPartitionInfo slots[4];
};

// The properties of one rewrite: nothing outside the table changes; an
// untouched entry keeps its 16 bytes; an emptied slot leaves 16 zero bytes;
// a touched used slot is written in this system's own encoding with the
// cylinders asked for, its boot indicator, the length of its cylinders
// (less the first track from cylinder 0) and its type (0x01 raised to 0x04
// from 16348 blocks on, in the entry and in the slot); afterwards no slot
// differs from its entry. Gives an empty text when all held, else a line
// per property broken.
std::string CheckTableRewrite(const TableRewrite& r);

// `input` is block 0 (its first 512 bytes; a shorter input is padded with
// zeros) followed by the choices of the slot changes to try. Gives an empty
// text when every property held, else what went wrong.
std::string CheckBootRecordHelpers(std::span<const uint8_t> input);

}  // namespace zfuzz
