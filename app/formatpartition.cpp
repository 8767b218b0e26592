// The FAT volume formatter: writes the boot sector, both allocation tables
// and an empty root directory of one partition of the current disk, one
// block per command, while the busy indicator turns in the format window.
#include <bit>
#include <cstring>

#include "app/app.h"
#include "app/fatlayout.h"
#include "app/format_underway.h"
#include "app/partition_table.h"
#include "app/screens.h"
#include "controller/controller.h"
#include "platform/physmem.h"

static_assert(std::endian::native == std::endian::little, "DOSBOOT is laid out little-endian");

DOSBOOT& dosbootarea =
    *reinterpret_cast<DOSBOOT*>(plat::data_segment_reserve(sizeof(DOSBOOT)).data());
uint8_t (&xferarea)[kBlockSize] = plat::data_segment_array<kBlockSize>();

FormatUnderwayRecord FormatUnderway;
std::atomic<uint8_t> FormatRunning{0};
std::atomic<uint64_t> FormatUnderwayPiece{0};
static uint32_t FormatsBegun;

void format_reset_state() {
  std::memset(&dosbootarea, 0, sizeof dosbootarea);
  std::memset(xferarea, 0, sizeof xferarea);
  FormatUnderway = {};
  FormatRunning = 0;
  FormatUnderwayPiece = 0;
  FormatsBegun = 0;
}

static void BuildDosBoot(const FatLayout* l) {
  DOSBOOT& b = dosbootarea;
  b.JMP = kJmpShort;
  b.RelAddr = kJmpOverBPB;
  std::memcpy(b.OEMName, "MSDOS5.0", 8);
  b.BytesPerSector = kBytesPerSector;
  b.SectorsPerCluster = static_cast<uint8_t>(l->SectorsPerCluster);
  b.ReservedSectorsAt0 = kReservedSectors;
  b.NumberOfFATs = kNumberOfFATs;
  b.NumberOfRootDirectoryEntries = kRootDirEntries;
  b.TotalSectors3_x = 0;
  b.MediaDescriptorByte = kMediaFixedDisk;
  b.NumberOfSectorsPerFAT = l->SectorsPerFAT;
  b.SectorsPerTrack = kSectorsPerTrack;
  b.NumberOfHeads = kHeadsPerCylinder;
  b.NumberOfHiddenSectors = l->StartingSector;
  b.TotalSectors4_x = l->TotalSectors;
  b.PhysicalDriveNumber = kFirstHardDisk;
  b.Reserved = 0;
  b.BootSignature = kExtendedBootSig;
  static const uint8_t kVolumeID[4] = {0xF8, 0x0F, 0x48, 0x20};
  std::memcpy(b.VolumeID, kVolumeID, 4);
  std::memcpy(b.VolumeLabel, "NO NAME    ", 11);
  std::memcpy(b.SystemFATType, l->IsFAT12 ? "FAT12   " : "FAT16   ", 8);
  std::memcpy(b.BootStrap, bootstrap, sizeof b.BootStrap);
  b.Signature = kBootSignature;
}

// One block through the adapter; 0 when it reported it written.
static int WriteBlock(uint32_t lba, uint8_t* buffer) {
  return WriteDisk(CurrentController, CurrentDisk, lba, buffer, 1);
}

// The blocks of the volume in their order: boot sector, the tables' middle
// blocks, the root directory, the tables' heads, the tables' last blocks.
// Stops at the first block that fails.
static bool WriteVolume(const FatLayout* l, BlockWriter write) {
  auto WriteBlock = [write](uint32_t lba, uint8_t* buffer) { return write(lba, buffer) == 0; };
  if (!WriteBlock(l->StartingSector, reinterpret_cast<uint8_t*>(&dosbootarea))) return false;

  std::memset(xferarea, 0, sizeof xferarea);
  for (uint32_t j = 1; j < l->SectorsPerFAT; ++j) {
    if (!WriteBlock(l->FirstFATSector + j, xferarea)) return false;
    if (!WriteBlock(l->SecondFATSector + j, xferarea)) return false;
  }
  for (uint32_t i = 0; i < kRootDirSectors; ++i)
    if (!WriteBlock(l->RootDirSector + i, xferarea)) return false;

  xferarea[0] = kMediaFixedDisk;
  xferarea[1] = 0xFF;
  xferarea[2] = 0xFF;
  if (!l->IsFAT12) xferarea[3] = 0xFF;
  if (!WriteBlock(l->FirstFATSector, xferarea)) return false;
  if (!WriteBlock(l->SecondFATSector, xferarea)) return false;
  if (l->SectorsPerFAT != 1) std::memset(xferarea, 0, 4);

  if (l->BadEntriesStart != 0) {
    for (uint32_t k = l->BadEntriesStart; k < sizeof xferarea; ++k)
      xferarea[k] = ((k - l->BadEntriesStart) & 1) == 0 ? kBadEntryLow : kBadEntryHigh;
    if (!WriteBlock(l->FirstFATSector + l->SectorsPerFAT - 1, xferarea)) return false;
    if (!WriteBlock(l->SecondFATSector + l->SectorsPerFAT - 1, xferarea)) return false;
  }
  return true;
}

int formatpartition(uint32_t StartCyl, uint32_t EndCyl, uint8_t OSType) {
  FatLayout layout;
  if (ComputeFatLayout(StartCyl, EndCyl, OSType, &layout) != FAT_LAYOUT_OK) return FORMAT_REFUSED;

  SetTimerISR(static_cast<int16_t>(msgwin.tlx + 1), static_cast<int16_t>(msgwin.bry - 2),
              msgwin.windowcolor);
  BuildDosBoot(&layout);
  FormatUnderway = {CurrentController,     CurrentDisk,         StartCyl,      EndCyl,
                    layout.StartingSector, layout.TotalSectors, ++FormatsBegun};
  FormatUnderwayPiece = FormatPiece(CurrentController, CurrentDisk, FormatsBegun);
  FormatRunning = 1;
  const bool written = WriteVolume(&layout, WriteBlock);
  FormatRunning = 0;
  FormatUnderwayPiece = 0;
  RestoreTimerISR();
  return written ? FORMAT_DONE : FORMAT_WRITE_FAILED;
}

int BuildFatVolume(const FatLayout* layout, BlockWriter write) {
  BuildDosBoot(layout);
  return WriteVolume(layout, write) ? FORMAT_DONE : FORMAT_WRITE_FAILED;
}
