// zurar --undo IMAGE [--force]: puts back every block that the newest run
// not yet undone changed on IMAGE, from that run's undo journal, after
// checking that each still holds what the run wrote. It works on the image
// alone (no machine, no screen) and tells what it put back.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/listing.h"
#include "app/screens.h"
#include "cli/listing_print.h"
#include "cli/modes.h"
#include "cli/run.h"
#include "machine/description.h"
#include "machine/disk_image.h"
#include "machine/undo.h"
#include "machine/undo_journal.h"
#include "platform/process.h"

namespace {

using cli::fail;

// "945-1491, 2000": block numbers in ranges.
std::string ranges(std::vector<uint64_t> blocks) {
  std::sort(blocks.begin(), blocks.end());
  std::string out;
  for (size_t i = 0; i < blocks.size();) {
    size_t j = i;
    while (j + 1 < blocks.size() && blocks[j + 1] == blocks[j] + 1) ++j;
    if (!out.empty()) out += ", ";
    out += std::to_string(blocks[i]);
    if (j > i) {
      // Appended in two steps: GCC 12 at -O3 takes "-" + to_string() for
      // an overlapping copy (-Wrestrict) and would stop the build.
      out += '-';
      out += std::to_string(blocks[j]);
    }
    i = j + 1;
  }
  return out;
}

std::string when(int64_t ns) {
  std::time_t secs = static_cast<std::time_t>(ns / 1000000000);
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return text;
}

// The listing's table code reads volumes through a plain function.
machine::DiskImage* g_image = nullptr;

int ImageRead(uint32_t lba, uint8_t* buffer) {
  std::array<uint8_t, machine::kBlockSize> b{};
  if (!g_image || !g_image->read(lba, b)) return -1;
  std::memcpy(buffer, b.data(), b.size());
  return 0;
}

// The image's table as the partition list would show it.
bool image_table(machine::DiskImage& image, ListedTable& table) {
  g_image = &image;
  forgetworkingset();
  bool ok = ImageRead(0, bootarea) == 0;
  if (ok) ListTable(&table, ImageRead);
  forgetworkingset();
  g_image = nullptr;
  return ok;
}

// The partitions of either table that hold restored blocks, with the volume
// found at each before and after the undo: under "Volumes put back" those
// that hold a volume again, apart those whose volume the undo took away
// (the run had made it where there was none).
void print_volumes(const ListedTable& before, const ListedTable& after,
                   const std::vector<uint64_t>& restored) {
  auto touched = [&](const ListedEntry& e) {
    return std::any_of(restored.begin(), restored.end(), [&](uint64_t b) {
      return b >= e.StartingSector && b < uint64_t{e.StartingSector} + e.PartitionLength;
    });
  };
  auto volume = [](const ListedTable& t, const ListedEntry& where) -> std::string {
    for (int k = 0; k < t.Count; ++k) {
      const ListedEntry& e = t.Entries[k];
      if (e.StartingSector != where.StartingSector || !e.VolumeSought) continue;
      if (e.Volume.FatBits == 0) return {};
      return "FAT" + std::to_string(e.Volume.FatBits) + " volume of " +
             std::to_string(e.Volume.Clusters) + " clusters";
    }
    return {};
  };
  auto named = [](const std::string& v) { return v.empty() ? std::string("no FAT volume") : v; };
  std::vector<std::string> back, gone;
  std::vector<uint32_t> seen;
  for (const ListedTable* t : {&after, &before}) {
    for (int k = 0; k < t->Count; ++k) {
      const ListedEntry& e = t->Entries[k];
      if (!touched(e) || std::find(seen.begin(), seen.end(), e.StartingSector) != seen.end())
        continue;
      seen.push_back(e.StartingSector);
      const std::string was = volume(before, e), now = volume(after, e);
      char line[200];
      std::snprintf(line, sizeof line,
                    "  blocks %lu to %lu (cylinders %lu to %lu): %s before the undo, %s now\n",
                    static_cast<unsigned long>(e.StartingSector),
                    static_cast<unsigned long>(uint64_t{e.StartingSector} + e.PartitionLength - 1),
                    static_cast<unsigned long>(e.StartCyl), static_cast<unsigned long>(e.EndCyl),
                    named(was).c_str(), named(now).c_str());
      if (!now.empty())
        back.push_back(line);
      else if (!was.empty())
        gone.push_back(line);
    }
  }
  std::printf("Volumes put back:\n");
  for (const std::string& line : back) std::fputs(line.c_str(), stdout);
  if (back.empty()) std::printf("  none\n");
  if (!gone.empty()) {
    std::printf("Volumes the run had made, taken away:\n");
    for (const std::string& line : gone) std::fputs(line.c_str(), stdout);
  }
  std::vector<uint64_t> outside;
  for (uint64_t b : restored) {
    auto in = [&](const ListedTable& t) {
      for (int k = 0; k < t.Count; ++k)
        if (b >= t.Entries[k].StartingSector &&
            b < uint64_t{t.Entries[k].StartingSector} + t.Entries[k].PartitionLength)
          return true;
      return false;
    };
    if (b != 0 && !in(before) && !in(after)) outside.push_back(b);
  }
  if (!outside.empty())
    std::printf("Blocks put back in no partition of either table: %s\n", ranges(outside).c_str());
}

// The run an undo is about: its time, its process and the image.
std::string run_named(const machine::undo_file::Contents& run, const std::string& real) {
  return "the run of " + when(run.started_ns) + " (process " + std::to_string(run.pid) + ") on " +
         real;
}

void print_refusal(const machine::UndoPlan& plan, const machine::undo_file::Contents& run,
                   const std::string& real) {
  std::fprintf(stderr,
               "zurar: refused to undo %s: blocks the run wrote were changed since; nothing was "
               "changed\n",
               run_named(run, real).c_str());
  if (!plan.changed.empty())
    std::fprintf(stderr, "  changed since the run: blocks %s\n", ranges(plan.changed).c_str());
  if (!plan.unrecorded.empty())
    std::fprintf(
        stderr,
        "  blocks %s hold contents the journal has no record of; the run did not end %s, so they may "
        "be its own last writes, lost from the journal by a power failure, or changes made since\n",
        ranges(plan.unrecorded).c_str(), run.ended ? "cleanly" : "(killed, crashed or cut off)");
  std::fprintf(stderr, "  give --force to put back the contents from before the run anyway\n");
}

// The format the command line names for the image (--format), checked as
// a run checks it; nullopt with `error` empty when it names none.
bool named_format(const cli::CommandLine& cl, std::optional<machine::ImageFormat>& format,
                  std::string& error) {
  machine::MachineOptions given = cl.machine;
  given.given.insert(given.given.begin(),
                     {machine::MachineOption::Kind::image, *cl.undo_image, *cl.undo_image, "", ""});
  machine::MachineDescription d;
  bool is_default = false;
  if (!machine::describe_machine(given, d, is_default, error)) return false;
  format = d.format;
  return true;
}

// What an undo works on: the image, the journal of its newest run not yet
// undone, that run, and what putting it back would do.
struct UndoWork {
  std::unique_ptr<machine::DiskImage> image;
  std::string real, folder, journal;
  machine::undo_file::Contents run;
  machine::UndoPlan plan;
};

// Finds the run to undo and plans it; false with `error` set when there is
// none or the image cannot be undone.
bool prepare_undo(const cli::CommandLine& cl, UndoWork& w, std::string& error) {
  const std::string& path = *cl.undo_image;
  // Undo never creates an image: a missing one is only missing.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
    error = path + ": no such image";
    return false;
  }
  machine::DiskImage::Options options;
  options.say_read_only = false;
  if (!named_format(cl, options.format, error)) return false;
  w.image = machine::DiskImage::open(path, options, error);
  if (!w.image) return false;
  if (w.image->read_only()) {
    error = path + ": read-only; nothing can be put back";
    return false;
  }
  const std::string base = machine::default_undo_folder();
  if (base.empty()) {
    error = "no home folder for the undo journals (set HOME or XDG_STATE_HOME)";
    return false;
  }
  w.real = machine::image_real_path(path);
  w.folder = machine::image_journal_folder(base, w.real);
  auto journal = machine::newest_undoable_run(w.folder);
  if (!journal) {
    error = path + ": nothing to undo: no journal of a run on this image is left in " + w.folder;
    return false;
  }
  w.journal = *journal;
  auto run = machine::undo_file::read(w.journal, error);
  if (!run) return false;
  if (run->real_path != w.real) {
    error = w.journal + ": the journal of another image (" + run->real_path + ")";
    return false;
  }
  w.run = std::move(*run);
  return machine::plan_undo(*w.image, w.run, w.plan, error);
}

// The blocks an undo puts back: those the run's writes still hold, and with
// --force every other block the run saved.
std::vector<uint64_t> blocks_to_restore(const UndoWork& w, bool force) {
  std::vector<uint64_t> restore = w.plan.restore;
  if (force) {
    restore.insert(restore.end(), w.plan.changed.begin(), w.plan.changed.end());
    restore.insert(restore.end(), w.plan.unrecorded.begin(), w.plan.unrecorded.end());
    std::sort(restore.begin(), restore.end());
  }
  return restore;
}

// Puts the blocks back and marks the run undone, with the table before and
// after; false with `error` set.
struct UndoTables {
  ListedTable before{}, after{};
  bool had_table = false, has_table = false;
  bool write_failed = false;  // the image refused a block, not the journal its mark
};
bool restore_blocks(UndoWork& w, const std::vector<uint64_t>& restore, UndoTables& t,
                    std::string& error) {
  t.had_table = image_table(*w.image, t.before);
  if (!machine::apply_undo(*w.image, w.run, restore, error)) {
    error += "; the image may be partly restored: give the same command again to finish";
    t.write_failed = true;
    return false;
  }
  if (!machine::mark_undone(w.journal, error)) return false;
  t.has_table = image_table(*w.image, t.after);
  return true;
}

// A refused write is a failed write, as in any other mode.
int undo_failed(const UndoTables& t, const std::string& error) {
  const int status = fail(error);
  return t.write_failed ? plat::kStatusWriteFailed : status;
}

// ---- the --json report ----------------------------------------------------------

// [[945, 1491], [2000, 2000]]: block numbers in ranges.
std::string json_ranges(std::vector<uint64_t> blocks) {
  std::sort(blocks.begin(), blocks.end());
  std::string out = "[";
  for (size_t i = 0; i < blocks.size();) {
    size_t j = i;
    while (j + 1 < blocks.size() && blocks[j + 1] == blocks[j] + 1) ++j;
    out += (i ? ", [" : "[") + std::to_string(blocks[i]) + ", " + std::to_string(blocks[j]) + "]";
    i = j + 1;
  }
  return out + "]";
}

void print_undo_json(const std::string& path, const UndoWork* w, bool done,
                     const std::string& reason, const std::vector<uint64_t>& restored,
                     const UndoTables* t) {
  std::printf(
      "{\n  \"program\": \"zurar\",\n  \"version\": %s,\n  \"image\": %s,\n  "
      "\"done\": %s,\n  \"reason\": %s",
      json_string(ZURAR_VERSION).c_str(), json_string(path).c_str(), done ? "true" : "false",
      done ? "null" : json_string(reason).c_str());
  if (w && !w->run.real_path.empty()) {
    std::printf(",\n  \"run\": {\"started\": %s, \"process\": %u, \"ended\": %s, \"journal\": %s}",
                json_string(when(w->run.started_ns)).c_str(), w->run.pid,
                w->run.ended ? "true" : "false", json_string(w->journal).c_str());
    std::printf(",\n  \"changed_since\": %s,\n  \"unrecorded\": %s,\n  \"already\": %s",
                json_ranges(w->plan.changed).c_str(), json_ranges(w->plan.unrecorded).c_str(),
                json_ranges(w->plan.unchanged).c_str());
  }
  if (done) {
    std::printf(",\n  \"blocks_put_back\": %zu,\n  \"blocks\": %s", restored.size(),
                json_ranges(restored).c_str());
    std::printf(",\n  \"table_before\": ");
    if (t->had_table)
      print_partitions_json(stdout, t->before);
    else
      std::printf("null");
    std::printf(",\n  \"table_after\": ");
    if (t->has_table)
      print_partitions_json(stdout, t->after);
    else
      std::printf("null");
    std::printf(",\n  \"earlier_run\": %s",
                machine::newest_undoable_run(w->folder) ? "true" : "false");
  }
  std::printf("\n}\n");
}

// --undo --json: the one document, done or not; a reason is on standard
// error too, as without --json.
int run_undo_json(const cli::CommandLine& cl) {
  const std::string& path = *cl.undo_image;
  UndoWork w;
  std::string error;
  auto refused = [&](const UndoWork* work, const std::string& why) {
    print_undo_json(path, work, false, why, {}, nullptr);
    std::fflush(stdout);
    const int status = fail(why);
    return cli::end_output(status);
  };
  auto failed = [&](const UndoTables& t, const std::string& why) {
    print_undo_json(path, &w, false, why, {}, nullptr);
    std::fflush(stdout);
    return cli::end_output(undo_failed(t, why));
  };
  if (!prepare_undo(cl, w, error)) return refused(&w, error);
  if (w.plan.conflicts() && !cl.force)
    return refused(&w,
                   "refused: blocks the run wrote were changed since; nothing was changed (give "
                   "--force to put back the contents from before the run anyway)");
  const std::vector<uint64_t> restore = blocks_to_restore(w, cl.force);
  UndoTables tables;
  if (!restore_blocks(w, restore, tables, error)) return failed(tables, error);
  print_undo_json(path, &w, true, "", restore, &tables);
  return cli::end_output(plat::kStatusNormal);
}

}  // namespace

int run_undo(const cli::CommandLine& cl) {
  if (cl.json) return run_undo_json(cl);
  const std::string& path = *cl.undo_image;
  std::string error;
  UndoWork w;
  if (!prepare_undo(cl, w, error)) return fail(error);
  const machine::undo_file::Contents* run = &w.run;
  const machine::UndoPlan& plan = w.plan;
  const std::string& real = w.real;
  // A refused undo does nothing: it says so, and not that it is undoing.
  if (plan.conflicts() && !cl.force) {
    print_refusal(plan, *run, real);
    return plat::kStatusUsage;
  }
  std::printf("Undoing %s\n", run_named(*run, real).c_str());
  if (!run->ended) std::printf("  that run did not end normally (it was killed or crashed)\n");
  const std::vector<uint64_t> restore = blocks_to_restore(w, cl.force);
  UndoTables t;
  if (!restore_blocks(w, restore, t, error)) return undo_failed(t, error);
  const ListedTable& before = t.before;
  const ListedTable& after = t.after;
  const bool had_table = t.had_table, has_table = t.has_table;
  const std::string& folder = w.folder;
  const bool table_restored = std::find(restore.begin(), restore.end(), 0) != restore.end();
  if (restore.empty()) {
    std::printf("Nothing to put back: every block the run wrote holds its old contents again.\n");
  } else {
    std::printf("Blocks put back: %zu (%s)\n", restore.size(), ranges(restore).c_str());
  }
  if (!plan.unchanged.empty())
    std::printf("Already as before the run: blocks %s\n", ranges(plan.unchanged).c_str());
  if (table_restored) {
    std::printf("Partition table before the undo:\n");
    if (had_table) print_table_text(stdout, before, "  ");
    std::printf("Partition table after the undo:\n");
    if (has_table) print_table_text(stdout, after, "  ");
  } else {
    std::printf("Partition table unchanged:\n");
    if (has_table) print_table_text(stdout, after, "  ");
  }
  print_volumes(before, after, restore);
  if (machine::newest_undoable_run(folder))
    std::printf("The run is marked undone; zurar --undo %s again goes back one more run.\n",
                path.c_str());
  else
    std::printf("The run is marked undone; no earlier run to undo.\n");
  return plat::kStatusNormal;
}
