// Block 0 images for the tests, entry by entry: entries as this program
// writes them or field by field as another tool might, with a foreign
// loader or the program's own, signed or not.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "app/app.h"
#include "support/own_extent.h"

namespace ztest {

using Block = std::array<uint8_t, 512>;

// One 16-byte partition table entry, field by field.
struct Entry {
  uint8_t active = 0, start_head = 0, start_cyl0 = 0, start_cyl1 = 0, type = 0, end_head = 0,
          end_cyl0 = 0, end_cyl1 = 0;
  uint32_t starting_sector = 0, length = 0;
};

// An entry as this system writes it for cylinders s to e.
inline Entry own_entry(uint8_t type, uint32_t s, uint32_t e) {
  Entry x;
  x.type = type;
  x.start_head = s == 0 ? 1 : 0;
  x.start_cyl0 = static_cast<uint8_t>(((s >> 8) & 3) << 6 | 1);
  x.start_cyl1 = static_cast<uint8_t>(s & 0xFF);
  x.end_head = 14;
  x.end_cyl0 = static_cast<uint8_t>(((e >> 8) & 3) << 6 | 63);
  x.end_cyl1 = static_cast<uint8_t>(e & 0xFF);
  x.starting_sector = own_extent(s, e).first_block;
  x.length = own_extent(s, e).blocks;
  return x;
}

inline void put_entry(Block& b, int slot, const Entry& x) {
  uint8_t* p = b.data() + 446 + 16 * slot;
  const uint8_t head[8] = {x.active, x.start_head, x.start_cyl0, x.start_cyl1,
                           x.type,   x.end_head,   x.end_cyl0,   x.end_cyl1};
  std::memcpy(p, head, 8);
  for (int i = 0; i < 4; ++i) {
    p[8 + i] = static_cast<uint8_t>(x.starting_sector >> (8 * i));
    p[12 + i] = static_cast<uint8_t>(x.length >> (8 * i));
  }
}

// Block 0 with some loader bytes (not the system's own), the given entries
// and the signature.
inline Block signed_block(std::initializer_list<std::pair<int, Entry>> entries = {}) {
  Block b{};
  for (int i = 0; i < 446; ++i) b[i] = static_cast<uint8_t>(0x90 + i * 7);
  for (const auto& [slot, x] : entries) put_entry(b, slot, x);
  b[510] = 0x55;
  b[511] = 0xAA;
  return b;
}

// Block 0 with the program's stored loader, the given entries and the
// signature: a disk this program partitioned before.
inline Block loader_block(std::initializer_list<std::pair<int, Entry>> entries = {}) {
  Block b{};
  std::memcpy(b.data(), bootstrap, 446);
  for (const auto& [slot, x] : entries) put_entry(b, slot, x);
  b[510] = 0x55;
  b[511] = 0xAA;
  return b;
}

inline Block bootstrap_block() {
  Block b;
  std::memcpy(b.data(), bootstrap, 512);
  return b;
}

// Offsets of the first byte that differs, for failure messages.
inline std::string first_difference(const Block& got, const Block& want) {
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i])
      return "first difference at byte " + std::to_string(i) + ": " + std::to_string(got[i]) +
             " instead of " + std::to_string(want[i]);
  return "equal";
}

}  // namespace ztest
