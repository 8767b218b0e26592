/*
 * Puts the old contents of an image's blocks back from the journal of the newest run not yet
 * undone. LastRunUndo::open opens the image, then finds and reads the journal; check compares the
 * saved blocks with the image and sorts them into a plan; blocks picks from that plan and restore
 * writes the picked ones. check has to come before blocks, since the plan is empty until then, and
 * mark_undone after a successful restore, since it takes the journal out of later searches.
 */
#include "image/undo.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "image/file_io.h"
#include "image/undo_journal.h"
#include "platform/crc32.h"

namespace image {
using plat::crc32;
namespace {

// Binary search, so run.saved must be in ascending lba order, as undo_file::read leaves it; null
// when the run saved no such block.
const undo_file::SavedBlock* find_saved(const undo_file::Contents& run, uint64_t lba) {
  auto it = std::lower_bound(run.saved.begin(), run.saved.end(), lba,
                             [](const undo_file::SavedBlock& b, uint64_t l) { return b.lba < l; });
  return it != run.saved.end() && it->lba == lba ? &*it : nullptr;
}

// True when `now` is contents the run wrote to the block (its latest or the
// one before: a run stopped between noting a write and making it leaves the
// one before).
bool written_by_run(const undo_file::SavedBlock& b, uint32_t now) {
  // The cast keeps the low 32 bits, the checksum, and drops number and tag: 0xA500000312345678
  // gives 0x12345678. Unused words are skipped, or contents whose checksum is 0 would match them.
  for (uint64_t w : b.words)
    if (w != 0 && static_cast<uint32_t>(w) == now) return true;
  return false;
}

}  // namespace

std::optional<std::string> newest_undoable_run(const std::string& folder) {
  std::vector<std::string> runs;
  std::error_code ec;
  // A folder that cannot be opened gives an empty loop through ec, the same as one without
  // journals.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::string name = entry.path().filename().string();
    if (name.ends_with(kUndoJournalSuffix)) runs.push_back(name);
  }
  std::sort(runs.rbegin(), runs.rend());
  for (const std::string& name : runs) {
    // A run killed before it wrote anything leaves a journal without blocks.
    std::string error;
    auto run = undo_file::read(folder + "/" + name, error);
    // A journal that cannot be read is still returned: the caller's own read then reports why,
    // instead of an older run being undone past it.
    if (run && run->saved.empty()) continue;
    return folder + "/" + name;
  }
  return std::nullopt;
}

bool plan_undo(DiskImage& image, const undo_file::Contents& run, UndoPlan& plan,
               std::string& error) {
  plan = {};
  for (const undo_file::SavedBlock& b : run.saved) {
    if (!b.written() && run.ended && b.slot_valid) continue;  // saved ahead, never written
    if (b.lba >= image.blocks()) {
      error = image.path() + ": block " + std::to_string(b.lba) +
              " of the run is beyond the image's end (" + std::to_string(image.blocks()) +
              " blocks): the image was cut short since";
      return false;
    }
    Block now{};
    if (!image.read(b.lba, now)) {
      error = image.path() + ": cannot read block " + std::to_string(b.lba);
      return false;
    }
    // Old contents need no write, whatever the slot says. Blocks that an interrupted undo already
    // put back end up here when it is repeated.
    if (now == b.old) {
      if (b.written()) plan.unchanged.push_back(b.lba);
      continue;
    }
    // The contents differ from the saved ones, but no well-formed slot tells whether the run wrote
    // them, so they are restored only with force.
    if (!b.written() || !b.slot_valid) {
      plan.unrecorded.push_back(b.lba);
      continue;
    }
    (written_by_run(b, crc32(now)) ? plan.restore : plan.changed).push_back(b.lba);
  }
  return true;
}

bool apply_undo(DiskImage& image, const undo_file::Contents& run,
                const std::vector<uint64_t>& blocks, std::string& error) {
  // Stops at the first failure with the earlier blocks already written; one sync after the loop
  // covers all the writes.
  for (uint64_t lba : blocks) {
    const undo_file::SavedBlock* b = find_saved(run, lba);
    if (!b) {
      error = "block " + std::to_string(lba) + " is not in the journal";
      return false;
    }
    if (!image.write(lba, b->old)) {
      error = image.path() + ": " + image.last_failure();
      return false;
    }
  }
  if (!image.sync()) {
    error = image.path() + ": cannot make the restored blocks durable: " + image.last_failure();
    return false;
  }
  return true;
}

bool mark_undone(const std::string& journal, std::string& error) {
  std::string base = journal;
  if (base.ends_with(kUndoJournalSuffix))
    base.resize(base.size() - std::strlen(kUndoJournalSuffix));
  // For a/5.journal the target is a/5.undone, which newest_undoable_run passes over; syncing
  // folder a then makes the rename durable.
  const std::string target = base + kUndoUndoneSuffix;
  if (::rename(journal.c_str(), target.c_str()) != 0) {
    error = journal + ": cannot mark the run undone: " + std::strerror(errno);
    return false;
  }
  sync_folder(journal.substr(0, journal.find_last_of('/')));
  return true;
}

std::unique_ptr<LastRunUndo> LastRunUndo::open(const std::string& path,
                                               std::optional<ImageFormat> format,
                                               const std::string& undo_folder, std::string& error) {
  // Undo never creates an image: a missing one is only missing.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
    error = path + ": no such image";
    return nullptr;
  }
  std::unique_ptr<LastRunUndo> u(new LastRunUndo());
  DiskImage::Options options;
  options.say_read_only = false;
  options.format = format;
  u->image_ = DiskImage::open(path, options, error);
  if (!u->image_) return nullptr;
  if (u->image_->read_only()) {
    error = path + ": read-only; nothing can be put back";
    return nullptr;
  }
  if (undo_folder.empty()) {
    error = "no home folder for the undo journals (set HOME or XDG_STATE_HOME)";
    return nullptr;
  }
  u->real_ = image_real_path(path);
  u->folder_ = image_journal_folder(undo_folder, u->real_);
  auto journal = newest_undoable_run(u->folder_);
  if (!journal) {
    error = path + ": nothing to undo: no journal of a run on this image is left in " + u->folder_;
    return nullptr;
  }
  u->journal_ = *journal;
  auto run = undo_file::read(u->journal_, error);
  if (!run) return nullptr;
  // Another image's old blocks would overwrite good data here, so the path in the journal's header
  // must match too, not just the folder.
  if (run->real_path != u->real_) {
    error = u->journal_ + ": the journal of another image (" + run->real_path + ")";
    return nullptr;
  }
  u->run_ = std::move(*run);
  return u;
}

bool LastRunUndo::check(std::string& error) { return plan_undo(*image_, run_, plan_, error); }

std::vector<uint64_t> LastRunUndo::blocks(bool force) const {
  std::vector<uint64_t> restore = plan_.restore;
  if (force) {
    restore.insert(restore.end(), plan_.changed.begin(), plan_.changed.end());
    restore.insert(restore.end(), plan_.unrecorded.begin(), plan_.unrecorded.end());
    // Each list is ascending by itself, but appending them breaks the order.
    std::sort(restore.begin(), restore.end());
  }
  return restore;
}

bool LastRunUndo::restore(const std::vector<uint64_t>& blocks, std::string& error) {
  if (apply_undo(*image_, run_, blocks, error)) return true;
  error += "; the image may be partly restored: give the same command again to finish";
  return false;
}

bool LastRunUndo::mark_undone(std::string& error) { return image::mark_undone(journal_, error); }

// Until mark_undone has renamed it, this run's own journal can be found here too.
bool LastRunUndo::earlier_run() const { return newest_undoable_run(folder_).has_value(); }

}  // namespace image
