// Reading the GUID partition table and the cylinders it occupies.
#include "app/gpt.h"

#include <algorithm>
#include <cstring>

#include "platform/crc32.h"

namespace {

inline constexpr char kGptSignature[8] = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};

// Header fields, by offset.
inline constexpr int kHdrSize = 12, kHdrCrc = 16, kHdrMyLBA = 24, kHdrAlternateLBA = 32,
                     kHdrFirstUsable = 40, kHdrLastUsable = 48, kHdrArrayLBA = 72,
                     kHdrEntryCount = 80, kHdrEntrySize = 84, kHdrArrayCrc = 88;
// Entry fields, by offset.
inline constexpr int kEntFirstLBA = 32, kEntLastLBA = 40, kEntName = 56;

uint8_t EntryArray[kGptMaxArrayBytes];

uint32_t get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
uint64_t get64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

bool HeaderChecksumRight(const uint8_t* header) {
  const uint32_t size = get32(header + kHdrSize);
  if (size < kGptMinHeaderSize || size > kBlockSize) return false;
  uint8_t copy[kBlockSize];
  std::memcpy(copy, header, size);
  std::memset(copy + kHdrCrc, 0, 4);
  return plat::crc32({copy, size}) == get32(header + kHdrCrc);
}

bool ReadArray(BlockReader readblock, uint64_t lba, uint32_t blocks) {
  if (lba + blocks > 0x100000000u) return false;
  for (uint32_t k = 0; k < blocks; k++)
    if (readblock(static_cast<uint32_t>(lba + k), EntryArray + size_t{k} * kBlockSize) != 0)
      return false;
  return true;
}

void LoadEntry(const uint8_t* e, uint32_t number, GptPartition* p) {
  p->Number = number;
  // A reversed entry still claims both ends.
  p->FirstLBA = std::min(get64(e + kEntFirstLBA), get64(e + kEntLastLBA));
  p->LastLBA = std::max(get64(e + kEntFirstLBA), get64(e + kEntLastLBA));
  std::memcpy(p->TypeGuid, e, 16);
  for (int k = 0; k < kGptNameLength; k++) {
    const uint16_t unit = static_cast<uint16_t>(e[kEntName + 2 * k] | e[kEntName + 2 * k + 1] << 8);
    p->Name[k] = unit == 0 ? '\0' : unit >= 0x20 && unit < 0x7F ? static_cast<char>(unit) : '?';
    if (unit == 0) break;
  }
  p->Name[kGptNameLength] = '\0';
}

bool IsUnused(const uint8_t* e) {
  for (int k = 0; k < 16; k++)
    if (e[k] != 0) return false;
  return true;
}

}  // namespace

// The GPT whose header is at `lba`, as ReadGpt describes it.
static int ReadGptAt(BlockReader readblock, uint64_t lba, GptTable* table) {
  table->Count = 0;
  uint8_t header[kBlockSize];
  if (lba > 0xFFFFFFFFu || readblock(static_cast<uint32_t>(lba), header) != 0) return GPT_ABSENT;
  if (std::memcmp(header, kGptSignature, sizeof kGptSignature) != 0) return GPT_ABSENT;
  if (!HeaderChecksumRight(header) || get64(header + kHdrMyLBA) != lba) return GPT_ABSENT;

  table->FirstUsableLBA = get64(header + kHdrFirstUsable);
  table->LastUsableLBA = get64(header + kHdrLastUsable);
  table->AlternateLBA = get64(header + kHdrAlternateLBA);
  table->EntryArrayLBA = get64(header + kHdrArrayLBA);
  const uint32_t count = get32(header + kHdrEntryCount);
  const uint32_t size = get32(header + kHdrEntrySize);
  if (table->FirstUsableLBA > table->LastUsableLBA) return GPT_DAMAGED;
  if (size < kGptEntrySize || size % kGptEntrySize != 0) return GPT_DAMAGED;
  if (uint64_t{count} * size > kGptMaxArrayBytes) return GPT_DAMAGED;
  const uint32_t bytes = count * size;
  table->EntryArrayBlocks = (bytes + kBlockSize - 1) / kBlockSize;
  if (!ReadArray(readblock, table->EntryArrayLBA, table->EntryArrayBlocks)) return GPT_DAMAGED;
  if (plat::crc32({EntryArray, bytes}) != get32(header + kHdrArrayCrc)) return GPT_DAMAGED;

  for (uint32_t n = 0; n < count; n++) {
    const uint8_t* e = EntryArray + size_t{n} * size;
    if (!IsUnused(e)) LoadEntry(e, n + 1, &table->Partitions[table->Count++]);
  }
  return GPT_VALID;
}

int ReadGpt(BlockReader readblock, uint64_t disk_blocks, GptTable* table) {
  table->FromBackup = 0;
  const int primary = ReadGptAt(readblock, kGptHeaderLBA, table);
  if (primary != GPT_ABSENT || disk_blocks <= kGptHeaderLBA + 1) return primary;
  // No primary header: a GPT whose first blocks were overwritten still has
  // its backup in the disk's last block.
  const int backup = ReadGptAt(readblock, disk_blocks - 1, table);
  if (backup != GPT_ABSENT) table->FromBackup = 1;
  return backup;
}

void GptGuidText(const uint8_t guid[16], char text[37]) {
  // The first three fields are stored little-endian, the last two as bytes.
  static const int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  static const char kHex[] = "0123456789ABCDEF";
  char* out = text;
  for (int k = 0; k < 16; k++) {
    if (k == 4 || k == 6 || k == 8 || k == 10) *out++ = '-';
    *out++ = kHex[guid[kOrder[k]] >> 4];
    *out++ = kHex[guid[kOrder[k]] & 0xF];
  }
  *out = '\0';
}

void BuildGptFence(const GptTable* table, uint64_t disk_blocks, CylinderFence* fence) {
  fence->Count = 0;
  const uint64_t last_block = disk_blocks == 0 ? 0 : disk_blocks - 1;
  FenceAddBlocks(fence, 0, table->FirstUsableLBA == 0 ? 0 : table->FirstUsableLBA - 1);
  FenceAddBlocks(fence, table->LastUsableLBA + 1, std::max(last_block, table->AlternateLBA));
  if (table->EntryArrayBlocks != 0)
    FenceAddBlocks(fence, table->EntryArrayLBA, table->EntryArrayLBA + table->EntryArrayBlocks - 1);
  for (uint32_t n = 0; n < table->Count; n++)
    FenceAddBlocks(fence, table->Partitions[n].FirstLBA, table->Partitions[n].LastLBA);
  FenceMerge(fence);
}
