// Putting back what one run changed on a disk image, from the run's undo
// journal (undo_journal.h): which run, which blocks, whether each still
// holds what the run wrote, and the restoring writes.
#pragma once
#include <cstdint>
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

}  // namespace image
