// The undo journal of one run on one disk image: before the run overwrites a
// block for the first time, the block's old contents are saved, and before
// every write the checksum of what is written is noted, so that a later
// `zurar --undo IMAGE` can put back exactly the blocks the run changed,
// after checking that nobody changed them since.
//
// Where journals live: $XDG_STATE_HOME/zurar/undo/ (by default
// ~/.local/state/zurar/undo/), one folder per image named after the image's
// real path, one file per run named after the moment the run began, so that
// names sort oldest first. The last kUndoRunsKept runs per image are kept.
// Only runs that changed the image count: a run whose written blocks all
// hold their old contents again when it ends (a table changed and changed
// back) leaves no journal, so it cannot push an older run out of the kept
// ones nor stand first in the way of an undo.
//
// File layout (little-endian; every record starts on a 4096-byte page):
//   header   "ZURUNDO1", version, header size, image blocks, start time (ns
//            since 1970), process id, path length, the image's real path,
//            CRC-32 of all that; padded to whole pages.
//   extent   one per run of blocks saved together (at most kUndoExtentBlocks):
//            page 1: "ZUEX", block count, first block, number of blocks whose
//                    contents are stored, record size, CRC-32 of this header
//                    (with the CRC field zero), the flags and the stored
//                    contents; then one flag byte per block (1 stored, 0 the
//                    block was all zeros and is not stored);
//            slot pages: one 16-byte slot per block, two 8-byte words,
//                    each 0 (unused) or the CRC-32 of contents the run wrote
//                    (bits 0-31), the write's number for this block (bits
//                    32-55, from 1) and the tag 0xA5 (bits 56-63); a write
//                    replaces the older word with one store, so a slot is
//                    never seen half written; the word with the higher number
//                    holds the latest contents, the other the previous ones;
//            data pages: the stored blocks' old contents, in block order.
//   end      "ZUEN", CRC-32 of those 4 bytes: the run ended and closed its
//            journal; every slot in the file is final.
//
// Durability. A journal must let an undo put back every block that may have
// changed, whenever and however the run ends; yet a format writes hundreds
// of blocks and must not pay a flush to stable storage for each. So:
//   - Old contents are saved a whole extent at a time: the first write into
//     blocks not yet saved saves that block and up to kUndoExtentBlocks - 1
//     blocks after it (a format's blocks all lie within that span of its
//     boot sector), and the extent record is made durable (fdatasync) before
//     that write reaches the image. Later writes into the extent need no
//     flush: their old contents are already on stable storage. Holes of a
//     sparse image are known to hold zeros without being read. Block 0,
//     which every run that writes ends by writing (the table), is saved
//     with the first extent, in the same write and flush, as an extent of
//     its own: a format and the table after it cost one journal flush.
//   - The slots are mapped into memory. A write notes its checksum in the
//     block's slot (over the older of its two words) before the image is
//     written: one store into the page cache, no system call.
//   - Before the image itself is made durable (the block 0 write, the
//     adapter's flush after a format, the end of the run), the journal is
//     made durable first when slots changed since its last flush, so the
//     image is never durably ahead of its journal's checksums either.
// What an undo finds after each kind of end:
//   - The run ends normally: the end record follows the last slot; each
//     written block holds its latest contents.
//   - The process is killed (SIGKILL, a crash) at any moment: everything
//     written before the kill, to the journal and to the image, is in the
//     kernel's page cache and reaches the files. A block's old contents were
//     saved before the block could change and its checksum was noted before
//     the write, so each block holds its old contents, its previous or its
//     latest contents: all three are known and the undo restores exactly.
//   - The power fails: what was made durable survives. Old contents were
//     durable before any block of their extent was written. A checksum noted
//     after the journal's last flush may be lost while the kernel had already
//     written the block itself back; the undo then finds a block that holds
//     contents the journal does not know, in a journal without an end
//     record, and refuses unless given --force, saying why.
// A termination signal (SIGTERM, SIGINT, SIGHUP) ends the process between
// two guarded writes, like a kill between them.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "image/block.h"
#include "image/block_store.h"
#include "platform/unique_fd.h"

namespace image {

inline constexpr size_t kUndoRunsKept = 10;
inline constexpr uint32_t kUndoExtentBlocks = 1024;
inline constexpr size_t kUndoPage = 4096;
inline constexpr size_t kUndoSlotBytes = 16;
inline constexpr char kUndoMagic[8] = {'Z', 'U', 'R', 'U', 'N', 'D', 'O', '1'};
inline constexpr uint32_t kUndoVersion = 1;
inline constexpr uint32_t kUndoExtentMagic = 0x5845555A;  // "ZUEX"
inline constexpr uint32_t kUndoEndMagic = 0x4E45555A;     // "ZUEN"
inline constexpr size_t kUndoExtentHeaderBytes = 32;      // before the flags
inline constexpr uint64_t kUndoSlotTag = 0xA5;
// Written blocks whose old contents are kept in memory to tell, at the end
// of the run, whether the run changed anything (2 MiB); a run that writes
// more distinct blocks keeps its journal whatever they end up holding.
inline constexpr size_t kUndoComparedBlocks = 4096;

// One slot word: the checksum of contents written and the write's number.
constexpr uint64_t undo_slot_word(uint32_t crc, uint32_t number) {
  return crc | (uint64_t{number & 0xFFFFFF} << 32) | (kUndoSlotTag << 56);
}
inline constexpr const char* kUndoJournalSuffix = ".journal";
inline constexpr const char* kUndoUndoneSuffix = ".undone";  // a run that was undone

// $XDG_STATE_HOME/zurar/undo, or ~/.local/state/zurar/undo; empty when no
// home folder is known.
std::string default_undo_folder();

// The folder of one image's journals below `undo_folder`: a readable part of
// the image's name and a hash of its real path.
std::string image_journal_folder(const std::string& undo_folder, const std::string& real_path);

// The image's real path (symbolic links resolved), or the path as given
// when it cannot be resolved.
std::string image_real_path(const std::string& path);

class UndoJournal {
 public:
  // A journal for one run on the image at `real_path` of `blocks` blocks,
  // kept in `folder` (created when missing). The file is made at once on a
  // thread of its own: making its name durable takes a flush of the folder,
  // which costs tens of milliseconds and must not fall on the first write
  // (often a format's). A run that writes nothing removes it again.
  UndoJournal(std::string folder, std::string real_path, uint64_t blocks);
  ~UndoJournal();  // closes the journal (see close())
  UndoJournal(const UndoJournal&) = delete;
  UndoJournal& operator=(const UndoJournal&) = delete;

  // Called before `data` overwrites block `lba` of the image kept in
  // `image`, whose contents are `now` (nullptr when they could not be read)
  // and differ from `data`: saves the block's old contents when this run has
  // not saved them yet (durable before this returns) and notes the new
  // contents' checksum. False with error() set when the journal cannot be
  // written; the block must then not be written.
  bool before_write(uint64_t lba, std::span<const uint8_t, kBlockSize> data, const Block* now,
                    BlockStore& image);

  // Makes noted checksums durable (fdatasync) when any changed since the
  // last flush; called before the image is made durable. False on failure.
  bool sync();

  // Writes the end record and makes the journal durable. Called once the
  // image is durable for the last time (`image_durable` false: making it so
  // failed); further writes are refused. A run that wrote nothing, or whose
  // written blocks all hold their old contents again on a durable image,
  // removes its journal instead.
  bool close(bool image_durable = true);

  // True while every block the run wrote holds its old contents again (as
  // far as kUndoComparedBlocks blocks can tell).
  bool unchanged() const { return !untracked_ && differing_ == 0; }

  const std::string& file() const { return file_; }  // empty when it could not be made
  // The file once it is made (waits for it); empty when it could not be.
  const std::string& made_file() {
    wait_for_file();
    return file_;
  }
  const std::string& error() const { return error_; }

 private:
  struct Extent {
    uint64_t first;
    uint32_t count;
    uint64_t* slots;  // mapped slot pages: two words a block
    size_t map_bytes;
  };
  // The old contents of a block the run wrote, and whether its latest
  // contents differ from them.
  struct Written {
    Block old;
    bool differs;
  };
  void create_file();  // on opener_
  void track(uint64_t lba, std::span<const uint8_t, kBlockSize> data, const Block* now);
  bool wait_for_file();
  bool save_extent(uint64_t lba, uint64_t first_word, BlockStore& image);
  bool encode_extent(uint64_t first, uint32_t count, uint64_t first_word, BlockStore& image,
                     std::vector<uint8_t>& out, size_t& slot_bytes);
  Extent* find(uint64_t lba);
  uint64_t extent_end(uint64_t lba) const;
  bool fail(const std::string& what);

  std::string folder_;
  std::string real_path_;
  uint64_t blocks_;
  std::string file_;
  plat::UniqueFd fd_;
  uint64_t end_ = 0;  // where the next record goes
  bool dirty_ = false;
  bool closed_ = false;
  std::string error_;
  std::map<uint64_t, Extent> extents_;  // by first block
  std::map<uint64_t, Written> written_;
  size_t differing_ = 0;    // blocks of written_ whose contents differ from their old ones
  bool untracked_ = false;  // a written block's old contents are not in written_
  // Makes the file; file_, fd_, end_ and error_ are its until it is joined.
  std::jthread opener_;
};

}  // namespace image
