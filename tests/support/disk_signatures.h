// Whole-disk content for the tests, built byte by byte as the tools that
// make it would leave it: a GPT (primary and backup, both CRCs), a LUKS2
// header, an LVM2 physical volume label, an md RAID 0.90 superblock at the
// disk's end; and a writer that puts blocks into an image file. Their
// checksums come from zlib, not from the program's own CRC-32, so that a
// fault there cannot cancel out.
#pragma once
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "support/block0.h"

namespace ztest {

// Blocks by address.
using Blocks = std::map<uint64_t, Block>;

// zlib's CRC-32 of `bytes`; `crc` continues an earlier one (0 starts one).
inline uint32_t crc32(std::span<const uint8_t> bytes, uint32_t crc = 0) {
  return static_cast<uint32_t>(::crc32(crc, bytes.data(), static_cast<uInt>(bytes.size())));
}

inline void put_le(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Writes every block at its address into the image file (which exists).
inline bool write_blocks(const std::string& path, const Blocks& blocks) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  for (const auto& [lba, b] : blocks) {
    f.seekp(static_cast<std::streamoff>(lba * 512));
    f.write(reinterpret_cast<const char*>(b.data()), 512);
  }
  return f.good();
}

// ---- GPT ----------------------------------------------------------------------
struct GptPart {
  uint64_t first, last;  // blocks, inclusive
  std::string name;      // ASCII
};

struct GptLayout {
  std::vector<GptPart> parts;
  uint32_t entries = 128;
  uint32_t entry_size = 128;
  uint64_t first_usable = 34;
};

// The Linux file system data type GUID, as stored.
inline constexpr uint8_t kLinuxDataGuid[16] = {0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47,
                                               0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4};

// The entry array's bytes.
inline std::vector<uint8_t> gpt_array(const GptLayout& g) {
  std::vector<uint8_t> a(size_t{g.entries} * g.entry_size);
  for (size_t n = 0; n < g.parts.size(); ++n) {
    uint8_t* e = a.data() + n * g.entry_size;
    std::memcpy(e, kLinuxDataGuid, 16);
    e[16] = static_cast<uint8_t>(n + 1);  // unique GUID
    put_le(e + 32, g.parts[n].first, 8);
    put_le(e + 40, g.parts[n].last, 8);
    for (size_t k = 0; k < g.parts[n].name.size() && k < 36; ++k)
      e[56 + 2 * k] = static_cast<uint8_t>(g.parts[n].name[k]);
  }
  return a;
}

// Recomputes a header's own CRC (after a test changed a field).
inline void seal_gpt_header(Block& h) {
  std::memset(h.data() + 16, 0, 4);
  put_le(h.data() + 16, crc32({h.data(), 92}), 4);
}

inline Block gpt_header(const GptLayout& g, uint64_t my, uint64_t alternate, uint64_t array_lba,
                        uint64_t last_usable, const std::vector<uint8_t>& array) {
  Block h{};
  std::memcpy(h.data(), "EFI PART", 8);
  put_le(h.data() + 8, 0x00010000, 4);
  put_le(h.data() + 12, 92, 4);
  put_le(h.data() + 24, my, 8);
  put_le(h.data() + 32, alternate, 8);
  put_le(h.data() + 40, g.first_usable, 8);
  put_le(h.data() + 48, last_usable, 8);
  h[56] = 0x5A;  // disk GUID
  put_le(h.data() + 72, array_lba, 8);
  put_le(h.data() + 80, g.entries, 4);
  put_le(h.data() + 84, g.entry_size, 4);
  put_le(h.data() + 88, crc32(array), 4);
  seal_gpt_header(h);
  return h;
}

// The primary GPT (header at block 1, array from block 2) and the backup
// (array before the last block, header in it) of a disk of `disk_blocks`.
inline Blocks gpt_blocks(uint64_t disk_blocks, const GptLayout& g) {
  const std::vector<uint8_t> array = gpt_array(g);
  const uint64_t array_blocks = (array.size() + 511) / 512;
  const uint64_t last = disk_blocks - 1;
  const uint64_t backup_array = last - array_blocks;
  const uint64_t last_usable = backup_array - 1;
  Blocks b;
  b[1] = gpt_header(g, 1, last, 2, last_usable, array);
  b[last] = gpt_header(g, last, 1, backup_array, last_usable, array);
  for (uint64_t k = 0; k < array_blocks; ++k) {
    Block x{};
    std::memcpy(x.data(), array.data() + k * 512, std::min<size_t>(512, array.size() - k * 512));
    b[2 + k] = x;
    b[backup_array + k] = x;
  }
  return b;
}

// Block 0 of a hybrid MBR: an 0xEE entry over blocks 1 to `ee_last` and
// entries copying the given GPT partitions (type 0x83), signed.
inline Block hybrid_block0(uint64_t ee_last, const std::vector<GptPart>& copied) {
  Block b{};
  Entry ee;
  ee.type = 0xEE;
  ee.starting_sector = 1;
  ee.length = static_cast<uint32_t>(ee_last);
  put_entry(b, 0, ee);
  for (size_t n = 0; n < copied.size(); ++n) {
    Entry x;
    x.type = 0x83;
    x.start_cyl0 = 0xFF;  // cylinder bytes saturated, as past 8 GB
    x.start_cyl1 = 0xFF;
    x.end_head = 0xFE;
    x.end_cyl0 = 0xFF;
    x.end_cyl1 = 0xFF;
    x.starting_sector = static_cast<uint32_t>(copied[n].first);
    x.length = static_cast<uint32_t>(copied[n].last - copied[n].first + 1);
    put_entry(b, static_cast<int>(n + 1), x);
  }
  b[510] = 0x55;
  b[511] = 0xAA;
  return b;
}

// ---- whole-disk signatures ------------------------------------------------------
// A LUKS2 binary header's first block: magic and version; the header at
// offset 0 (the rest of it, and the JSON area, are not looked at by probes).
inline Block luks2_block0() {
  Block b{};
  const uint8_t magic[6] = {'L', 'U', 'K', 'S', 0xBA, 0xBE};
  std::memcpy(b.data(), magic, 6);
  b[7] = 2;       // version, big-endian
  b[15] = 0x40;   // header size 16 KiB, big-endian
  b[16 + 7] = 1;  // sequence id
  std::memcpy(b.data() + 72, "sha256", 6);
  return b;
}

// An LVM2 physical volume label in block 1, with its CRC (LVM's: the
// reflected CRC-32 from 0xF597A6CF, no final inversion, over bytes 20 on).
inline Block lvm2_label_block1() {
  Block b{};
  std::memcpy(b.data(), "LABELONE", 8);
  put_le(b.data() + 8, 1, 8);
  put_le(b.data() + 20, 32, 4);
  std::memcpy(b.data() + 24, "LVM2 001", 8);
  std::memset(b.data() + 32, 'A', 32);  // the volume's UUID
  put_le(b.data() + 16, ~crc32({b.data() + 20, 492}, ~0xF597A6CFu), 4);
  return b;
}

// An md RAID 0.90 superblock's first block, and where it lies on a disk of
// `disk_blocks` blocks: in the last 64 KiB-aligned 64 KiB before the end.
inline Block md090_superblock() {
  Block b{};
  put_le(b.data(), 0xA92B4EFC, 4);
  put_le(b.data() + 8, 90, 4);
  return b;
}
inline uint64_t md090_lba(uint64_t disk_blocks) { return (disk_blocks & ~uint64_t{127}) - 128; }

// The boot sector of a FAT16 volume made on a whole disk of `disk_blocks`
// blocks (4 blocks a cluster, no hidden blocks). It carries 0x55AA like an
// MBR; where an MBR has its entries, this one keeps the end of its boot
// messages, as DOS and Windows leave them.
inline Block fat16_whole_disk_block0(uint64_t disk_blocks) {
  Block b{};
  const uint8_t jump[3] = {0xEB, 0x3C, 0x90};
  std::memcpy(b.data(), jump, 3);
  std::memcpy(b.data() + 3, "MSDOS5.0", 8);
  put_le(b.data() + 11, 512, 2);                                // bytes a sector
  b[13] = 4;                                                    // sectors a cluster
  put_le(b.data() + 14, 1, 2);                                  // reserved sectors
  b[16] = 2;                                                    // FATs
  put_le(b.data() + 17, 512, 2);                                // root entries
  b[21] = 0xF8;                                                 // media: fixed disk
  put_le(b.data() + 22, (disk_blocks / 4 * 2 + 511) / 512, 2);  // sectors a FAT
  put_le(b.data() + 24, 63, 2);
  put_le(b.data() + 26, 16, 2);
  put_le(b.data() + 32, disk_blocks, 4);
  b[36] = 0x80;
  b[38] = 0x29;
  put_le(b.data() + 39, 0x1234ABCD, 4);
  std::memcpy(b.data() + 43, "NO NAME    FAT16   ", 19);
  const char message[] = "Remove disks or other media.\xFF\r\nDisk error\xFF\r\nPress any key";
  std::memcpy(b.data() + 0x1AC, message, sizeof message - 1);
  b[510] = 0x55;
  b[511] = 0xAA;
  return b;
}

}  // namespace ztest
