#include "image/undo.h"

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

const undo_file::SavedBlock* find_saved(const undo_file::Contents& run, uint64_t lba) {
  auto it = std::lower_bound(run.saved.begin(), run.saved.end(), lba,
                             [](const undo_file::SavedBlock& b, uint64_t l) { return b.lba < l; });
  return it != run.saved.end() && it->lba == lba ? &*it : nullptr;
}

// True when `now` is contents the run wrote to the block (its latest or the
// one before: a run stopped between noting a write and making it leaves the
// one before).
bool written_by_run(const undo_file::SavedBlock& b, uint32_t now) {
  for (uint64_t w : b.words)
    if (w != 0 && static_cast<uint32_t>(w) == now) return true;
  return false;
}

}  // namespace

std::optional<std::string> newest_undoable_run(const std::string& folder) {
  std::vector<std::string> runs;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::string name = entry.path().filename().string();
    if (name.ends_with(kUndoJournalSuffix)) runs.push_back(name);
  }
  std::sort(runs.rbegin(), runs.rend());
  for (const std::string& name : runs) {
    // A run killed before it wrote anything leaves a journal without blocks.
    std::string error;
    auto run = undo_file::read(folder + "/" + name, error);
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
    if (now == b.old) {
      if (b.written()) plan.unchanged.push_back(b.lba);
      continue;
    }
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
  for (uint64_t lba : blocks) {
    const undo_file::SavedBlock* b = find_saved(run, lba);
    if (!b) {
      error = "block " + std::to_string(lba) + " is not in the journal";
      return false;
    }
    if (!image.write(lba, b->old)) {
      error = image.path() + ": cannot write block " + std::to_string(lba);
      return false;
    }
  }
  if (!image.sync()) {
    error = image.path() + ": cannot make the restored blocks durable";
    return false;
  }
  return true;
}

bool mark_undone(const std::string& journal, std::string& error) {
  std::string base = journal;
  if (base.ends_with(kUndoJournalSuffix))
    base.resize(base.size() - std::strlen(kUndoJournalSuffix));
  const std::string target = base + kUndoUndoneSuffix;
  if (::rename(journal.c_str(), target.c_str()) != 0) {
    error = journal + ": cannot mark the run undone: " + std::strerror(errno);
    return false;
  }
  sync_folder(journal.substr(0, journal.find_last_of('/')));
  return true;
}

}  // namespace image
