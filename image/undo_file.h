// The undo journal's file format (docs/undo-journal.md): its constants, the
// records encoded for the writer (undo_journal.h) and decoded for the undo
// (undo.h).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/block.h"

namespace image {

// Every record starts on a page.
inline constexpr size_t kUndoPage = 4096;
// The most blocks one extent record saves.
inline constexpr uint32_t kUndoExtentBlocks = 1024;
inline constexpr size_t kUndoSlotBytes = 16;  // two words a block
inline constexpr char kUndoMagic[8] = {'Z', 'U', 'R', 'U', 'N', 'D', 'O', '1'};
inline constexpr uint32_t kUndoVersion = 1;
inline constexpr uint32_t kUndoExtentMagic = 0x5845555A;  // "ZUEX"
inline constexpr uint32_t kUndoEndMagic = 0x4E45555A;     // "ZUEN"
inline constexpr size_t kUndoExtentHeaderBytes = 32;      // before the flags
inline constexpr uint64_t kUndoSlotTag = 0xA5;

// One slot word: the checksum of contents written and the write's number.
constexpr uint64_t undo_slot_word(uint32_t crc, uint32_t number) {
  return crc | (uint64_t{number & 0xFFFFFF} << 32) | (kUndoSlotTag << 56);
}

// The names of a run's journal, and of one that was undone.
inline constexpr const char* kUndoJournalSuffix = ".journal";
inline constexpr const char* kUndoUndoneSuffix = ".undone";

}  // namespace image

namespace image::undo_file {

constexpr size_t round_to_page(size_t n) { return (n + kUndoPage - 1) / kUndoPage * kUndoPage; }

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
