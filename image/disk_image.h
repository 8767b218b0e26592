// A disk image (a regular file or a block device) holding a disk's 512-byte
// blocks, raw or in a container format (image_format.h) found from its
// content. Opened with an exclusive flock, and a raw image also with an
// open-file-description lock over the whole file, so a second program on
// the same image (zurar, flock, sfdisk --lock, QEMU) is refused, and an image
// such a program holds is refused here; a container format is served by
// qemu-nbd (nbd_image.h), whose own image locking does the same. A loop
// device and its backing file are one disk (image_lock.h): a loop device
// is opened with its backing file locked as well, and a file a loop device
// is attached to is refused. The format is the one the user names; one
// found from the content is refused when the image names other files
// (image_files.h), which are opened only when the user named the format.
// Writes go
// to exactly the block asked for (pwrite on a raw image);
// a write of block 0 is made durable at once (fdatasync; when that fails, the
// old block 0 is put back and the write fails), other writes when
// sync() is called (the adapter does so when it has been idle for a moment
// after writes) and when the image is closed. With an undo folder, every
// write first goes to the run's undo journal (undo_journal.h), which is made
// durable before the image each time. A block written with the bytes it
// already holds is no change: it is neither journalled nor written (also on
// a read-only image), so a run that only looks leaves the image, its
// modification time and its undo history as they were.
#pragma once
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/block.h"
#include "image/block_store.h"
#include "image/image_files.h"
#include "image/image_format.h"
#include "platform/unique_fd.h"

namespace image {

class NbdBlockStore;
class UndoJournal;

// Usable size is capped at 2^32 blocks: block addresses are 32 bits.
inline constexpr uint64_t kMaxBlocks = uint64_t{1} << 32;

class DiskImage {
 public:
  struct Options {
    std::optional<uint64_t> create_bytes;  // create a missing image of this size, sparse
    bool read_only = false;                // open for reading only even when writable
    bool say_read_only = true;             // a notice when the image is read-only
    std::string undo_folder;               // keep an undo journal below this folder; empty: none
    // The format the image is in, as the user names it (raw: whatever the
    // content looks like); nullopt: found from the content (a created image:
    // from the name's extension), and then an image that names other files
    // is refused.
    std::optional<ImageFormat> format;
    // A store layered over the one the image opens (raw or NBD): given that
    // store, gives the one the image is to use. Empty: the image's own.
    // Tests layer fault injection and write recording here, as QEMU's
    // blkdebug driver is layered over another.
    std::function<std::unique_ptr<BlockStore>(std::unique_ptr<BlockStore>)> layer_store;
  };

  // nullptr with `error` set when the image cannot be used.
  static std::unique_ptr<DiskImage> open(const std::string& path, const Options& options,
                                         std::string& error);
  ~DiskImage();  // makes pending writes durable, releases the lock
  DiskImage(const DiskImage&) = delete;
  DiskImage& operator=(const DiskImage&) = delete;

  const std::string& path() const { return path_; }
  uint64_t blocks() const { return blocks_; }  // whole blocks, at most kMaxBlocks
  uint64_t size_bytes() const { return size_bytes_; }
  bool read_only() const { return read_only_; }
  bool created() const { return created_; }
  ImageFormat format() const { return format_; }
  // The other files the image opens with (a container's backing chain,
  // data file, extents), in the order QEMU names them.
  const std::vector<NamedFile>& named_files() const { return named_files_; }
  // How the image's qemu-nbd ended during the run ("qemu-nbd was killed by
  // signal 9 (Killed)"; "" when it did not, or when the image is raw).
  std::string daemon_fault() const;
  pid_t daemon_pid() const;  // for tests; -1 for a raw image
  // Things the user should know (read-only, unused tail, capped size).
  const std::vector<std::string>& notices() const { return notices_; }

  bool read(uint64_t lba, std::span<uint8_t, kBlockSize> out);
  bool write(uint64_t lba, std::span<const uint8_t, kBlockSize> in);
  // fdatasync when writes are not durable yet; false when that failed.
  bool sync();
  // Makes the writes durable for the last time and closes the undo journal;
  // later writes fail. False when either failed. The destructor does it too.
  bool close();
  // close() for the thread that is about to end the process with block
  // writes held (plat::hold_writes()), which close() would wait for: the
  // journal gets its end record, so the run is not later taken for one that
  // was killed.
  bool close_held();
  // Why the last write, sync or close that failed did (the block, the
  // system's reason, or the undo journal's error); empty when none failed.
  std::string last_failure() const;
  // What take_back() did.
  struct TakeBack {
    bool done = false;           // the blocks are back and durable, the journal closed
    uint64_t put_back = 0;       // blocks that held other contents and were put back
    bool run_unchanged = false;  // the run's writes are all undone: it left no journal
    std::string error;           // why it was not done
  };
  // The piece of work the writer is doing (a format), told by `piece`,
  // asked at each write: a new number for each piece, 0 between pieces.
  // Each block's contents before the piece first changed it are kept until
  // the next piece begins. Set before the run's first write.
  void follow_pieces(std::function<uint64_t()> piece);
  // Called with block writes held (plat::hold_writes()), by the thread that
  // is about to end the process: puts every block of [first, first + count)
  // that piece `piece` changed back to what it held before the piece, through
  // the undo journal, makes the image durable and closes the journal; later
  // writes fail. What the run wrote before the piece stays.
  TakeBack take_back(uint64_t first, uint64_t count, uint64_t piece);

  // The run's undo journal (nullptr when there is none) and its last error.
  const UndoJournal* journal() const { return journal_.get(); }
  std::string journal_error() const;
  // Whether a write of the run reached the image (or may have, in part),
  // and whether the run's undo journal holds what those writes replaced.
  // Safe to ask from any thread.
  bool changed() const { return changed_; }
  bool undoable() const { return changed_ && journal_; }
  bool needs_sync() const;
  // Writes of the run that found their block already holding the bytes
  // written (zeros into a sparse image's holes, mostly): no change, so
  // neither written nor journalled.
  uint64_t unchanged_writes() const;

 private:
  DiskImage() = default;
  bool sync_locked();
  // `now`: what the block holds (nullptr when it could not be read);
  // `sum`: crc32(data).
  bool put_locked(uint64_t lba, const uint8_t* data, uint32_t sum, const Block* now);
  bool failed(std::string why);
  // `before`: what the block held (nullptr when it could not be read).
  void note_piece_locked(uint64_t lba, const Block* before);
  void restore_locked(const Block& before);
  bool put_back_locked(uint64_t lba, const Block* now);
  void start_journal(const std::string& undo_folder);
  bool open_store(const Options& options, std::string& error);
  bool open_file(const Options& options, std::string& error);
  bool create_file(const Options& options, std::string& error);
  bool examine(struct stat& st, std::string& error);
  bool lock(const struct stat& st, std::string& error);
  bool find_format(const struct stat& st, const Options& options, uint64_t& bytes,
                   std::string& error);
  bool open_raw(uint64_t bytes, const Options& options, std::string& error);
  bool open_container(const Options& options, std::string& error);
  void use_store(std::unique_ptr<BlockStore> store, const Options& options);
  bool take_named_files(bool format_named, std::string& error);

  std::string path_;
  // The other files of the same disk, locked as the image is: a loop
  // device's backing file (and the files below it when that file is a loop
  // device too), a container's data file and extents.
  std::vector<plat::UniqueFd> file_locks_;
  plat::UniqueFd fd_;
  ImageFormat format_ = ImageFormat::raw;
  std::vector<NamedFile> named_files_;
  std::unique_ptr<BlockStore> store_;
  NbdBlockStore* nbd_ = nullptr;  // store_, when it is one
  uint64_t blocks_ = 0;
  uint64_t size_bytes_ = 0;
  bool read_only_ = false;
  std::string read_only_cause_;  // " (why)" when the format, not the file, is read-only
  bool created_ = false;
  std::vector<std::string> notices_;
  std::unique_ptr<UndoJournal> journal_;

  mutable std::mutex m_;
  bool dirty_ = false;
  std::atomic<bool> changed_ = false;
  bool closed_ = false;
  uint64_t unchanged_writes_ = 0;
  std::function<uint64_t()> piece_;
  uint64_t piece_now_ = 0;  // the piece piece_old_ belongs to
  // What each block the piece changed held before it (nullopt: unreadable).
  std::map<uint64_t, std::optional<Block>> piece_old_;
  std::string last_failure_;
};

}  // namespace image
