// The undo journal's file records (see undo_journal.h for the layout and
// why it is so): encoding for the writer, decoding for the undo.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/block.h"

namespace image::undo_file {

constexpr size_t round_to_page(size_t n) { return (n + 4095) / 4096 * 4096; }

// The number (bits 32-55) of a slot word; 0 for an unused word.
constexpr uint32_t slot_number(uint64_t word) {
  return static_cast<uint32_t>((word >> 32) & 0xFFFFFF);
}

std::vector<uint8_t> encode_header(const std::string& real_path, uint64_t blocks,
                                   int64_t started_ns, uint32_t pid);
std::vector<uint8_t> encode_end();

// One extent record being built.
class ExtentImage {
 public:
  ExtentImage(uint64_t first, uint32_t count);
  void store(uint32_t index, const uint8_t* old_contents);  // a block that was not all zeros
  void set_slot(uint32_t index, uint64_t word0, uint64_t word1);
  size_t slot_bytes() const;
  std::vector<uint8_t> encode() const;

 private:
  uint64_t first_;
  uint32_t count_;
  std::vector<uint8_t> flags_;
  std::vector<uint64_t> slots_;
  std::vector<uint8_t> data_;
};

// ---- reading ---------------------------------------------------------------

struct SavedBlock {
  uint64_t lba = 0;
  Block old{};             // the contents before the run
  uint64_t words[2] = {};  // the slot: what the run wrote (0: unused word)
  bool slot_valid = true;  // false: the slot's words are not well formed

  bool written() const { return words[0] != 0 || words[1] != 0; }
};

struct Contents {
  std::string real_path;
  uint64_t blocks = 0;
  int64_t started_ns = 0;
  uint32_t pid = 0;
  bool ended = false;             // the end record was found: the run closed its journal
  std::vector<SavedBlock> saved;  // every block whose old contents were saved, by block
};

// Reads a journal. Records after the last whole one (a run stopped while it
// wrote them, before any block they cover was written) are left out.
// Nothing, with `error` set, when the file is not a journal.
std::optional<Contents> read(const std::string& path, std::string& error);

}  // namespace image::undo_file
