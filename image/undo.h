// Putting back what one run changed on a disk image, from the run's undo
// journal (undo_journal.h): which run, which blocks, whether each still
// holds what the run wrote, and the restoring writes. LastRunUndo does it
// all for `zurar --undo`; the steps are below it.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/disk_image.h"
#include "image/undo_file.h"

namespace image {

// The journal of the newest run in `folder` (an image's journal folder)
// that has not been undone; nothing when there is none.
std::optional<std::string> newest_undoable_run(const std::string& folder);

// What an undo of one run would do to each block the run saved.
struct UndoPlan {
  std::vector<uint64_t> restore;     // hold contents the run wrote: put back
  std::vector<uint64_t> unchanged;   // written by the run, yet hold their old contents again
  std::vector<uint64_t> changed;     // written by the run, changed since by something else
  std::vector<uint64_t> unrecorded;  // the run did not end; contents it has no record of
  bool conflicts() const { return !changed.empty() || !unrecorded.empty(); }
};

// Compares the image with the journal. False with `error` set when the
// image cannot be read or the journal is not the image's.
bool plan_undo(DiskImage& image, const undo_file::Contents& run, UndoPlan& plan,
               std::string& error);

// Writes the saved old contents of `blocks` back and makes them durable.
bool apply_undo(DiskImage& image, const undo_file::Contents& run,
                const std::vector<uint64_t>& blocks, std::string& error);

// Marks the run undone (its journal is renamed, and kept among the runs).
bool mark_undone(const std::string& journal, std::string& error);

// The undo of the newest run on one image that is not undone yet: the image
// open and the run's journal read; then checked against the image, the
// blocks put back and the run marked undone.
class LastRunUndo {
 public:
  // Opens the image at `path` (never creating it; `format` as the user
  // names it) and reads the journal of its newest run kept below
  // `undo_folder`. nullptr with `error` set when there is nothing to undo
  // or it cannot be done: the image is missing, read-only or cannot be
  // opened, `undo_folder` is empty (no home folder), no run is left, or the
  // journal is another image's.
  static std::unique_ptr<LastRunUndo> open(const std::string& path,
                                           std::optional<ImageFormat> format,
                                           const std::string& undo_folder, std::string& error);

  // Compares the image with the journal (plan()); false with `error` set
  // when the image cannot be read or is shorter than the run's blocks.
  bool check(std::string& error);

  const std::string& real_path() const { return real_; }
  const std::string& journal() const { return journal_; }
  const undo_file::Contents& run() const { return run_; }
  const UndoPlan& plan() const { return plan_; }
  // The image, to read what it holds before and after.
  DiskImage& image() { return *image_; }

  // The blocks to put back: those that hold what the run wrote, and with
  // `force` also those changed since or unknown to the journal; in order.
  std::vector<uint64_t> blocks(bool force) const;
  // Puts `blocks` back, durable. False with `error` set, saying that the
  // image may be partly restored.
  bool restore(const std::vector<uint64_t>& blocks, std::string& error);
  // Marks the run undone (its journal kept as undone).
  bool mark_undone(std::string& error);
  // Whether an earlier run is left to undo.
  bool earlier_run() const;

 private:
  LastRunUndo() = default;

  std::unique_ptr<DiskImage> image_;
  std::string real_;
  std::string folder_;   // the image's journals
  std::string journal_;  // the run's
  undo_file::Contents run_;
  UndoPlan plan_;
};

}  // namespace image
