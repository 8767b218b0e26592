// zurar --undo IMAGE [--force]: puts back every block that the newest run
// not yet undone changed on IMAGE, from that run's undo journal, after
// checking that each still holds what the run wrote. It works on the image
// alone (no machine, no screen) and tells what it put back.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/listing.h"
#include "cli/listing_print.h"
#include "cli/modes.h"
#include "cli/run.h"
#include "image/disk_image.h"
#include "image/undo.h"
#include "image/undo_journal.h"
#include "machine/description.h"
#include "platform/process.h"

namespace cli {

namespace {

using cli::fail;

// Block numbers as runs of consecutive blocks, first and last, in order.
std::vector<std::pair<uint64_t, uint64_t>> block_runs(std::vector<uint64_t> blocks) {
  std::sort(blocks.begin(), blocks.end());
  std::vector<std::pair<uint64_t, uint64_t>> runs;
  for (size_t i = 0; i < blocks.size();) {
    size_t j = i;
    while (j + 1 < blocks.size() && blocks[j + 1] == blocks[j] + 1) ++j;
    runs.emplace_back(blocks[i], blocks[j]);
    i = j + 1;
  }
  return runs;
}

// "945-1491, 2000": block numbers in ranges.
std::string ranges(const std::vector<uint64_t>& blocks) {
  std::string out;
  for (const auto& [first, last] : block_runs(blocks)) {
    if (!out.empty()) out += ", ";
    out += std::to_string(first);
    if (last > first) {
      // Appended in two steps: GCC 12 at -O3 takes "-" + to_string() for
      // an overlapping copy (-Wrestrict) and would stop the build.
      out += '-';
      out += std::to_string(last);
    }
  }
  return out;
}

// Nanoseconds since 1970 are cut to whole seconds and shown in UTC, whatever the host's time zone:
// 86400000000000 gives "1970-01-02 00:00:00 UTC".
std::string when(int64_t ns) {
  std::time_t secs = static_cast<std::time_t>(ns / 1000000000);
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return text;
}

// The image's table as the partition list would show it, with the volume
// found at each entry whose volume is sought.
bool image_table(image::DiskImage& image, ListedTable& table) {
  image::Block block{};
  if (!image.read(0, block)) return false;
  ListBlock0Table(block.data(), &table);
  for (int k = 0; k < table.Count; ++k) {
    ListedEntry& e = table.Entries[k];
    if (e.VolumeSought)
      ListVolumeOf(&e, image.read(e.StartingSector, block) ? block.data() : nullptr);
  }
  return true;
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
std::string run_named(const image::undo_file::Contents& run, const std::string& real) {
  return "the run of " + when(run.started_ns) + " (process " + std::to_string(run.pid) + ") on " +
         real;
}

void print_refusal(const image::UndoPlan& plan, const image::undo_file::Contents& run,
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
bool named_format(const cli::CommandLine& cl, std::optional<image::ImageFormat>& format,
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

// The undo of the image's newest run, checked against the image; false with
// `error` set when there is none or the image cannot be undone (`undo`
// then holds the run when it was read).
bool prepare_undo(const cli::CommandLine& cl, std::unique_ptr<image::LastRunUndo>& undo,
                  std::string& error) {
  std::optional<image::ImageFormat> format;
  if (!named_format(cl, format, error)) return false;
  undo = image::LastRunUndo::open(*cl.undo_image, format, image::default_undo_folder(), error);
  return undo && undo->check(error);
}

// Puts the blocks back and marks the run undone, with the table before and
// after; false with `error` set.
struct UndoTables {
  ListedTable before{}, after{};
  bool had_table = false, has_table = false;
  bool write_failed = false;  // the image refused a block, not the journal its mark
};
bool restore_blocks(image::LastRunUndo& undo, const std::vector<uint64_t>& restore, UndoTables& t,
                    std::string& error) {
  t.had_table = image_table(undo.image(), t.before);
  if (!undo.restore(restore, error)) {
    t.write_failed = true;
    return false;
  }
  if (!undo.mark_undone(error)) return false;
  t.has_table = image_table(undo.image(), t.after);
  return true;
}

// A refused write is a failed write, as in any other mode.
int undo_failed(const UndoTables& t, const std::string& error) {
  const int status = fail(error);
  return t.write_failed ? plat::kStatusWriteFailed : status;
}

// ---- the --json report ----------------------------------------------------------

// [[945, 1491], [2000, 2000]]: block numbers in ranges.
std::string json_ranges(const std::vector<uint64_t>& blocks) {
  std::string out = "[";
  for (const auto& [first, last] : block_runs(blocks))
    out +=
        (out.size() > 1 ? ", [" : "[") + std::to_string(first) + ", " + std::to_string(last) + "]";
  return out + "]";
}

void print_undo_json(const std::string& path, const image::LastRunUndo* w, bool done,
                     const std::string& reason, const std::vector<uint64_t>& restored,
                     const UndoTables* t) {
  std::printf(
      "{\n  \"program\": \"zurar\",\n  \"version\": %s,\n  \"image\": %s,\n  "
      "\"done\": %s,\n  \"reason\": %s",
      json_string(ZURAR_VERSION).c_str(), json_string(path).c_str(), done ? "true" : "false",
      done ? "null" : json_string(reason).c_str());
  if (w) {
    std::printf(",\n  \"run\": {\"started\": %s, \"process\": %u, \"ended\": %s, \"journal\": %s}",
                json_string(when(w->run().started_ns)).c_str(), w->run().pid,
                w->run().ended ? "true" : "false", json_string(w->journal()).c_str());
    std::printf(",\n  \"changed_since\": %s,\n  \"unrecorded\": %s,\n  \"already\": %s",
                json_ranges(w->plan().changed).c_str(), json_ranges(w->plan().unrecorded).c_str(),
                json_ranges(w->plan().unchanged).c_str());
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
    std::printf(",\n  \"earlier_run\": %s", w->earlier_run() ? "true" : "false");
  }
  std::printf("\n}\n");
}

// --undo --json: the one document, done or not; a reason is on standard
// error too, as without --json.
int run_undo_json(const cli::CommandLine& cl) {
  const std::string& path = *cl.undo_image;
  std::unique_ptr<image::LastRunUndo> w;
  std::string error;
  auto refused = [&](const image::LastRunUndo* work, const std::string& why) {
    print_undo_json(path, work, false, why, {}, nullptr);
    std::fflush(stdout);
    const int status = fail(why);
    return cli::end_output(status);
  };
  auto failed = [&](const UndoTables& t, const std::string& why) {
    print_undo_json(path, w.get(), false, why, {}, nullptr);
    std::fflush(stdout);
    return cli::end_output(undo_failed(t, why));
  };
  if (!prepare_undo(cl, w, error)) return refused(w.get(), error);
  if (w->plan().conflicts() && !cl.force)
    return refused(w.get(),
                   "refused: blocks the run wrote were changed since; nothing was changed (give "
                   "--force to put back the contents from before the run anyway)");
  const std::vector<uint64_t> restore = w->blocks(cl.force);
  UndoTables tables;
  if (!restore_blocks(*w, restore, tables, error)) return failed(tables, error);
  print_undo_json(path, w.get(), true, "", restore, &tables);
  return cli::end_output(plat::kStatusNormal);
}

}  // namespace

int run_undo(const cli::CommandLine& cl) {
  if (cl.json) return run_undo_json(cl);
  const std::string& path = *cl.undo_image;
  std::string error;
  std::unique_ptr<image::LastRunUndo> w;
  if (!prepare_undo(cl, w, error)) return fail(error);
  const image::undo_file::Contents* run = &w->run();
  const image::UndoPlan& plan = w->plan();
  const std::string& real = w->real_path();
  // A refused undo does nothing: it says so, and not that it is undoing.
  if (plan.conflicts() && !cl.force) {
    print_refusal(plan, *run, real);
    return plat::kStatusUsage;
  }
  std::printf("Undoing %s\n", run_named(*run, real).c_str());
  if (!run->ended) std::printf("  that run did not end normally (it was killed or crashed)\n");
  const std::vector<uint64_t> restore = w->blocks(cl.force);
  UndoTables t;
  if (!restore_blocks(*w, restore, t, error)) return undo_failed(t, error);
  const ListedTable& before = t.before;
  const ListedTable& after = t.after;
  const bool had_table = t.had_table, has_table = t.has_table;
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
  if (w->earlier_run())
    std::printf("The run is marked undone; zurar --undo %s again goes back one more run.\n",
                path.c_str());
  else
    std::printf("The run is marked undone; no earlier run to undo.\n");
  return plat::kStatusNormal;
}

}  // namespace cli
