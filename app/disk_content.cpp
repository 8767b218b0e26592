// The open disk's GPT, EBR chain, whole-disk signatures and other kinds of
// partition table, read through the adapter.
#include "app/disk_content.h"

#include <algorithm>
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

static_assert(plat::kProbeBlockBytes == kBlockSize);
static_assert(plat::kMaxFollowedBlocks <= kMaxLogicalPartitions,
              "every logical partition the probe can follow has a place");

// The probe's blocks come in runs of kProbeRunBlocks, one adapter command
// a run, through a transfer buffer of their own: the probe's mebibytes a
// block at a time would be thousands of commands, each waiting for its
// pick-up.
inline constexpr uint32_t kProbeRunBlocks = 64;
uint8_t (&probearea)[kProbeRunBlocks * kBlockSize] =
    plat::data_segment_array<kProbeRunBlocks * kBlockSize>();

// Reads `blocks` blocks from `first` on into the probe.
bool ReadRun(plat::ContentProbe* probe, uint64_t first, uint64_t blocks) {
  for (uint64_t k = 0; k < blocks; k += kProbeRunBlocks) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(blocks - k, kProbeRunBlocks));
    if (ReadDisk(CurrentController, CurrentDisk, static_cast<uint32_t>(first + k), probearea,
                 static_cast<unsigned char>(n)) != 0)
      return false;
    if (!probe->add((first + k) * kBlockSize, std::span<const uint8_t>(probearea, n * kBlockSize)))
      return false;
  }
  return true;
}

// Reads the blocks the probe follows pointers to (the EBR chain, a DDF
// anchor's headers), one at a time, as it names them.
bool ReadWanted(plat::ContentProbe* probe) {
  uint64_t block = 0;
  for (int n = 0; n < plat::kMaxFollowedBlocks && probe->wanted(&block); n++)
    if (!ReadRun(probe, block, 1)) return false;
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

// The logical partitions of a DOS table, kept and fenced, and the EBRs
// that describe them: one lying outside the extended partition would
// otherwise be free to a new partition, and the logical partitions behind
// it lost when that one is formatted.
void KeepLogicals(const plat::ProbeResult& r, DiskContent* content) {
  for (const plat::ProbePartition& p : r.partitions) {
    if (!p.logical || p.blocks == 0 || content->LogicalCount >= kMaxLogicalPartitions) continue;
    content->Logical[content->LogicalCount++] = {p.number, p.first, p.blocks};
    FenceAddBlocks(&OpenDiskFence, p.first, p.first + p.blocks - 1);
  }
  for (uint64_t ebr : r.chain) FenceAddBlocks(&OpenDiskFence, ebr, ebr);
}

// A finding of `kind` with the probe's partition table: a DOS table's
// logical partitions are kept; a table of any other kind than DOS and GPT
// (both read here; libblkid says "PMBR" for a protective block 0 whose GPT
// it was not shown) holds the disk read-only, named.
uint8_t WithTable(uint8_t kind, const plat::ProbeResult& r, DiskContent* content) {
  if (kind != CONTENT_NONE || r.table.empty() || r.table == "gpt" || r.table == "PMBR") return kind;
  if (r.table == "dos") {
    KeepLogicals(r, content);
    return kind;
  }
  Copy(content->Type, sizeof content->Type, r.table);
  return CONTENT_TABLE;
}

// A probe whose memory file refused the disk (a file-size limit below the
// disk's size, say) keeps the reason beside the finding, so the refusal
// says why instead of only that the content is unknown.
uint8_t Unchecked(const plat::ContentProbe& probe, DiskContent* content) {
  if (probe.error() != 0)
    std::snprintf(content->Type, sizeof content->Type, "%s", std::strerror(probe.error()));
  return CONTENT_UNCHECKED;
}

// Everything libblkid looks at (plat::probe_spans, then what it follows),
// handed to the platform's probe.
uint8_t ProbeWholeDisk(uint64_t blocks, DiskContent* content) {
  plat::ContentProbe probe(blocks * kBlockSize);
  plat::ProbeSpan spans[plat::kMaxProbeSpans];
  const int count = plat::probe_spans(blocks * kBlockSize, spans);
  for (int k = 0; k < count; k++)
    if (!ReadRun(&probe, spans[k].offset / kBlockSize, spans[k].bytes / kBlockSize))
      return Unchecked(probe, content);
  if (!ReadWanted(&probe)) return Unchecked(probe, content);
  const plat::ProbeResult r = probe.run();
  return WithTable(Finding(r, content), r, content);
}

bool TableNamesAPartition(const struct BootSector* record) {
  for (const PartitionEntry& e : record->Partition)
    if (e.OSType != kTypeEmpty) return true;
  return false;
}

// Whether the used entries could be a partition table's: none begins in
// block 0, runs past the disk's end or shares a block with another. The
// boot code of a volume's boot sector (a whole-disk NTFS) can read as
// entries; no partitioning tool writes these.
bool EntriesPlausible(const struct BootSector* record, uint64_t blocks) {
  const PartitionEntry* e = record->Partition;
  for (int n = 0; n < 4; n++) {
    if (e[n].OSType == kTypeEmpty) continue;
    const uint64_t end = uint64_t{e[n].StartingSector} + e[n].PartitionLength;
    if (e[n].StartingSector == 0 || end > blocks) return false;
    for (int m = 0; m < n; m++)
      if (e[m].OSType != kTypeEmpty &&
          e[n].StartingSector < e[m].StartingSector + uint64_t{e[m].PartitionLength} &&
          e[m].StartingSector < end)
        return false;
  }
  return true;
}

// A signed block 0 that names plausible entries, shown to the probe with
// the EBR chain it leads to: libblkid tells whether it is a table at all
// (a FAT's boot sector is not), and which, and the DOS table's logical
// partitions.
uint8_t ProbeTable(uint64_t blocks, DiskContent* content) {
  plat::ContentProbe probe(blocks * kBlockSize);
  if (!probe.add(0, std::span<const uint8_t>(bootarea, kBlockSize))) return CONTENT_UNCHECKED;
  if (!ReadWanted(&probe)) return CONTENT_UNCHECKED;
  const plat::ProbeResult r = probe.run();
  if (r.table.empty()) return Finding(r, content);
  return WithTable(CONTENT_NONE, r, content);
}

// A signed block 0 is still a volume's, not a partition table, when libblkid
// sees a volume's boot sector in it and no table (a FAT or NTFS made on the
// whole disk), or when it names no partition, or entries no table holds,
// and the disk holds a signature behind it (a whole-disk file system under
// a block 0 that happens to end in 0x55AA). Only those second looks read
// the probe's whole spans. A disk that cannot be looked at keeps its table
// as it always did.
uint8_t ProbeBehindSignature(uint64_t blocks, DiskContent* content) {
  const auto* record = reinterpret_cast<const struct BootSector*>(bootarea);
  const uint8_t kind = TableNamesAPartition(record) && EntriesPlausible(record, blocks)
                           ? ProbeTable(blocks, content)
                           : ProbeWholeDisk(blocks, content);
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
  FenceMerge(&OpenDiskFence);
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
    case CONTENT_TABLE:
      std::snprintf(text, static_cast<size_t>(size), "%s partition table", content->Type);
      return text;
    case CONTENT_GPT_DAMAGED:
      return "damaged GPT";
    case CONTENT_UNCHECKED:
      if (content->Type[0] == 0) return "content not checked";
      std::snprintf(text, static_cast<size_t>(size), "content not checked (%s)", content->Type);
      return text;
    default:
      return "nothing";
  }
}
