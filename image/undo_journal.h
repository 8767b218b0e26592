// The undo journal of one run on one disk image, the writer's side: before
// the run overwrites a block for the first time the block's old contents
// are saved, and before every write the checksum of what is written is
// noted, so that `zurar --undo IMAGE` can put back exactly the blocks the
// run changed. Where journals live, the file layout, and how they stay
// durable without a flush per block are described in docs/undo-journal.md;
// the format itself is image/undo_file.h.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "image/block.h"
#include "image/block_store.h"
#include "image/undo_file.h"
#include "platform/unique_fd.h"

namespace image {

// The runs kept per image.
inline constexpr size_t kUndoRunsKept = 10;
// Written blocks whose old contents are known in memory to tell, at the end
// of the run, whether the run changed anything (a copy for each that did
// not hold zeros: at most 2 MiB); a run that writes more distinct blocks
// keeps its journal whatever they end up holding.
inline constexpr size_t kUndoComparedBlocks = 4096;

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
  // kept in `folder` (created when missing). The file is made at the run's
  // first write, its header and first records made durable by one flush
  // before it takes its name: a run that writes nothing makes none.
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
  // `sum` is crc32(data).
  bool before_write(uint64_t lba, std::span<const uint8_t, kBlockSize> data, uint32_t sum,
                    const Block* now, BlockStore& image);

  // Whether block `lba` held only zeros when this run saved its old
  // contents and the run has not written it since (false when they are not
  // saved yet): it holds zeros still, and need not be read to be compared.
  bool saved_as_zeros(uint64_t lba) const;

  // Makes noted checksums durable (fdatasync) when any changed since the
  // last flush; called before the image is made durable. False on failure.
  bool sync();

  // Once the run's writes are over: writes the end record and makes it
  // durable with the last slots in one flush, when the journal is to be
  // kept (it saved blocks, and they do not all hold their old contents
  // again); further writes are refused. Called before the image's last
  // flush, so that closing costs two flushes (the journal, the image)
  // rather than three. False on failure.
  bool end();

  // Ends the journal when end() has not (see there) and closes it. Called
  // once the image is durable for the last time (`image_durable` false:
  // making it so failed). A run that wrote nothing, or whose written blocks
  // all hold their old contents again on a durable image, removes its
  // journal instead.
  bool close(bool image_durable = true);

  // True while every block the run wrote holds its old contents again (as
  // far as kUndoComparedBlocks blocks can tell).
  bool unchanged() const { return !untracked_ && differing_ == 0; }

  const std::string& file() const { return file_; }  // empty when it could not be made
  // The file once it holds records (the run's first write made it and it
  // took its name); empty before, or when it could not be made (error()).
  const std::string& made_file() const { return named_ ? file_ : kNoFile; }
  const std::string& error() const { return error_; }

 private:
  struct Extent {
    uint64_t first;
    uint32_t count;
    uint64_t* slots;  // mapped slot pages: two words a block
    size_t map_bytes;
    std::vector<bool> zeros;  // by block: its old contents were all zeros
  };
  // The old contents of a block the run wrote (none kept when they were
  // zeros, as most blocks a format writes were), and whether its latest
  // contents differ from them.
  struct Written {
    std::unique_ptr<Block> old;
    bool differs;
  };
  bool create_file();  // the ".new" file and its header, not yet durable
  bool take_name();    // once the first records are durable
  bool write_end();    // the end record, made durable
  void track(uint64_t lba, std::span<const uint8_t, kBlockSize> data, const Block* now);
  bool save_extent(uint64_t lba, uint64_t first_word, BlockStore& image);
  bool encode_extent(uint64_t first, uint32_t count, uint64_t first_word, BlockStore& image,
                     std::vector<uint8_t>& out, size_t& slot_bytes, std::vector<bool>& zeros);
  Extent* find(uint64_t lba);
  const Extent* find(uint64_t lba) const;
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
  static inline const std::string kNoFile;
  bool named_ = false;         // the file has its name (see take_name)
  bool ended_ = false;         // the end record is durable
  bool folders_made_ = false;  // by this run, at its first write
};

}  // namespace image
