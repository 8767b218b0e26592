/*
 * Builds its notice from the newest journal of the image that can still be undone, and gives
 * nothing at the first step that finds no such run.
 */
#include "image/unended_run.h"

#include <algorithm>

#include "image/undo.h"
#include "image/undo_file.h"
#include "image/undo_journal.h"

namespace image {

std::optional<std::string> unended_run_notice(const std::string& undo_folder,
                                              const std::string& path) {
  if (undo_folder.empty()) return std::nullopt;
  const auto newest = newest_undoable_run(image_journal_folder(undo_folder, image_real_path(path)));
  if (!newest) return std::nullopt;
  std::string error;
  const auto run = undo_file::read(*newest, error);
  if (!run || run->ended) return std::nullopt;
  // Saved blocks alone prove no change: one record also covers neighbours the run never wrote.
  if (std::none_of(run->saved.begin(), run->saved.end(),
                   [](const undo_file::SavedBlock& b) { return b.written(); }))
    return std::nullopt;
  return path + ": the last run on this image (process " + std::to_string(run->pid) +
         ") did not end, and may have left it partly changed; zurar --undo " + path +
         " puts it back";
}

}  // namespace image
