// The open disk's GPT and whole-disk signatures, read through the adapter.
#include "app/disk_content.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "app/app.h"
#include "app/partition_table.h"
#include "controller/controller.h"
#include "platform/disk_probe.h"
#include "platform/physmem.h"

GptTable OpenDiskGptTable;

namespace {

inline constexpr uint32_t kHeadBlocks = plat::kProbeHeadBytes / kBlockSize;
inline constexpr uint32_t kTailBlocks = plat::kProbeTailBytes / kBlockSize;

// The probe's blocks come in runs of kProbeRunBlocks, one adapter command
// a run, through a transfer buffer of their own: two mebibytes a block at a
// time would be over four thousand commands, each waiting for its pick-up.
inline constexpr uint32_t kProbeRunBlocks = 64;
uint8_t (&probearea)[kProbeRunBlocks * kBlockSize] =
    plat::data_segment_array<kProbeRunBlocks * kBlockSize>();

// Reads `blocks` blocks from `first` on into the probe.
bool ReadRun(plat::ContentProbe* probe, uint64_t first, uint32_t blocks) {
  for (uint32_t k = 0; k < blocks; k += kProbeRunBlocks) {
    const uint32_t n = blocks - k < kProbeRunBlocks ? blocks - k : kProbeRunBlocks;
    if (ReadDisk(CurrentController, CurrentDisk, static_cast<uint32_t>(first + k), probearea,
                 static_cast<unsigned char>(n)) != 0)
      return false;
    if (!probe->add((first + k) * kBlockSize, std::span<const uint8_t>(probearea, n * kBlockSize)))
      return false;
  }
  return true;
}

void Copy(char* to, size_t size, const std::string& from) {
  std::snprintf(to, size, "%s", from.c_str());
}

// The probe's answer as a finding.
uint8_t Finding(const plat::ProbeResult& r, DiskContent* content) {
  switch (r.outcome) {
    case plat::ProbeOutcome::nothing:
      return CONTENT_NONE;
    case plat::ProbeOutcome::found:
      Copy(content->Type, sizeof content->Type, r.type);
      Copy(content->Usage, sizeof content->Usage, r.usage);
      return CONTENT_SIGNATURE;
    case plat::ProbeOutcome::several:
      return CONTENT_SEVERAL;
    default:
      return CONTENT_UNCHECKED;
  }
}

// The disk's first and last mebibyte (the whole of a smaller disk), handed
// to the platform's probe.
uint8_t ProbeWholeDisk(uint64_t blocks, DiskContent* content) {
  const uint32_t head = blocks < kHeadBlocks ? static_cast<uint32_t>(blocks) : kHeadBlocks;
  const uint64_t tail_first = blocks - head < kTailBlocks ? head : blocks - kTailBlocks;
  plat::ContentProbe probe(blocks * kBlockSize);
  if (!ReadRun(&probe, 0, head) ||
      !ReadRun(&probe, tail_first, static_cast<uint32_t>(blocks - tail_first)))
    return CONTENT_UNCHECKED;
  return Finding(probe.run(), content);
}

bool TableNamesAPartition(const struct BootSector* record) {
  for (const PartitionEntry& e : record->Partition)
    if (e.OSType != kTypeEmpty) return true;
  return false;
}

// A signed block 0 is still a volume's, not a partition table, when libblkid
// sees a volume's boot sector in it and no table (a FAT or NTFS made on the
// whole disk), or when it names no partition and the disk holds a signature
// behind it (a whole-disk file system under a block 0 that happens to end
// in 0x55AA). Only that second look reads more than block 0. A disk that
// cannot be looked at keeps its table as it always did.
uint8_t ProbeBehindSignature(uint64_t blocks, DiskContent* content) {
  uint8_t kind = CONTENT_NONE;
  if (!TableNamesAPartition(reinterpret_cast<const struct BootSector*>(bootarea))) {
    kind = ProbeWholeDisk(blocks, content);
  } else {
    plat::ContentProbe probe(blocks * kBlockSize);
    if (!probe.add(0, std::span<const uint8_t>(bootarea, kBlockSize))) return CONTENT_NONE;
    const plat::ProbeResult r = probe.run();
    if (r.table.empty()) kind = Finding(r, content);
  }
  return kind == CONTENT_UNCHECKED ? CONTENT_NONE : kind;
}

}  // namespace

int AdapterReadBlock(uint32_t lba, uint8_t* buffer) {
  if (ReadDisk(CurrentController, CurrentDisk, lba, xferarea, 1) != 0) return -1;
  std::memcpy(buffer, xferarea, kBlockSize);
  return 0;
}

void ForgetDiskContent() {
  OpenDiskGptTable.Count = 0;
  OpenDiskFence.Count = 0;
}

int CheckDiskContent(DiskContent* content) {
  std::memset(content, 0, sizeof *content);
  ForgetDiskContent();
  const uint64_t blocks = ReadDiskBlocks(CurrentController, CurrentDisk);
  if (blocks == 0) return content->Kind = CONTENT_UNCHECKED;

  content->Gpt = static_cast<uint8_t>(ReadGpt(AdapterReadBlock, blocks, &OpenDiskGptTable));
  if (content->Gpt == GPT_VALID) BuildGptFence(&OpenDiskGptTable, blocks, &OpenDiskFence);
  const bool signed0 = BootSectorValid(reinterpret_cast<const struct BootSector*>(bootarea));
  if (content->Gpt == GPT_DAMAGED)
    content->Kind = CONTENT_GPT_DAMAGED;
  else if (signed0)
    content->Kind = ProbeBehindSignature(blocks, content);
  else if (content->Gpt == GPT_VALID)
    content->Kind = CONTENT_GPT;
  else
    content->Kind = ProbeWholeDisk(blocks, content);
  return content->Kind;
}

const char* DiskContentText(const DiskContent* content, char* text, int size) {
  switch (content->Kind) {
    case CONTENT_SIGNATURE:
      std::snprintf(text, static_cast<size_t>(size), "%s (%s)", content->Type,
                    content->Usage[0] ? content->Usage : "other");
      return text;
    case CONTENT_SEVERAL:
      return "several signatures";
    case CONTENT_GPT:
      return "GPT partition table";
    case CONTENT_GPT_DAMAGED:
      return "damaged GPT";
    case CONTENT_UNCHECKED:
      return "content not checked";
    default:
      return "nothing";
  }
}
