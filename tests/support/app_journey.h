// Journeys through the partition editor over an emulated machine with real
// temporary images: block 0 images built entry by entry, the program run by
// the in-process harness, and the list, the key-help row and the image's
// block 0 read back.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "support/harness.h"
#include "support/machine_fixture.h"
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

inline const char kSelectionLine[] =
    "         \x11\xC4\xC4\xD9 Select     \x18\x19 UpDown     <F1>  Help       <ESC>  Exit             ";
inline const char kEditingLine[] =
    " <INS> Create  <DEL> Delete  \x11\xC4\xC4\xD9 Format  \x18\x19 Up Down  <F1> Help  <ESC> Exit";
inline const char kFormatLine[] =
    "         \x11\xC4\xC4\xD9 Format     \x18\x19 UpDown     <F1>  Help       <ESC>  Exit             ";

// Rows of the partition list: line k on row 6 + k from column 49.
inline constexpr int kListRow = 6;
inline constexpr int kListCol = 49;

class Journey : public ::testing::Test {
 protected:
  // Declared first, so that the machine outlives the program's run.
  ztest::TestMachine m;
  std::unique_ptr<ztest::Harness> h;

  // One VEXA 480 adapter in slot 1 with one disk at target 0 of `cylinders`
  // 945-block cylinders whose block 0 is `block0`.
  machine::Adapter& one_disk(const Block& block0, uint64_t cylinders) {
    machine::Adapter& a = m.add_adapter(1, machine::Family::v480);
    m.add_disk(1, 0, block0, cylinders * 945, ztest::DiskOptions().named("ACME", "DISK 100"));
    return a;
  }

  void start() {
    h = std::make_unique<ztest::Harness>();
    h->start();
    ASSERT_TRUE(h->wait_until_waiting()) << "the adapter menu never came up";
  }
  // Keys, then wait until the program asks for the next one.
  void keys(const std::string& script) {
    h->keys(script);
    ASSERT_TRUE(h->wait_until_waiting()) << "after " << script << "\n" << h->screen_text();
  }
  void type(const std::string& text) {
    h->type(text);
    ASSERT_TRUE(h->wait_until_waiting()) << "after typing " << text << "\n" << h->screen_text();
  }
  // From the adapter menu into the editor of the first disk.
  void open_editor() {
    start();
    keys("Enter Enter");
  }

  std::string cp437(int row, int col, int length) const {
    return h->row_cp437(row).substr(static_cast<size_t>(col), static_cast<size_t>(length));
  }
  // The lines the partition list shows, each from column 49 up to the
  // frame, trailing blanks dropped.
  std::vector<std::string> list_lines() const {
    std::vector<std::string> lines;
    for (int k = 0; k < 9; ++k) {
      std::string s = cp437(kListRow + k, kListCol, 30);
      s.erase(s.find_last_not_of(' ') + 1);
      if (s.empty()) break;
      lines.push_back(s);
    }
    return lines;
  }
  std::string key_help() const { return h->row_cp437(24); }

  Block block0(int target = 0) { return m.read_block(1, target, 0); }
  size_t block0_writes(int target = 0) {
    size_t n = 0;
    for (const machine::BlockWrite& w : m.writes(1, target)) n += w.lba == 0;
    return n;
  }

  // Leaves the disk menu and the adapter menu ("EXIT?" answered Yes); gives
  // the run's exit status (2 for the REBOOT notice).
  int quit_from_disk_menu() {
    h->keys("Esc Esc Enter");
    if (!h->wait_for_end()) {
      ADD_FAILURE() << "the run did not end\n" << h->screen_text();
      return -1;
    }
    return h->status().value_or(-1);
  }
};

}  // namespace ztest
