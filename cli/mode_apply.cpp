// zurar --apply LAYOUT IMAGE... [--dry-run]: makes each image's table (and
// the volumes the layout asks for) match the layout. The layout is checked
// whole before any image is opened; then each image is one unit, on a
// machine of its own with its own undo journal: one that cannot take the
// layout is said and left as it was, and the others are done.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/apply_layout.h"
#include "cli/format_take_back.h"
#include "cli/layout_file.h"
#include "cli/layout_machine.h"
#include "cli/listing_print.h"
#include "cli/modes.h"
#include "cli/run.h"
#include "controller/controller.h"
#include "image/undo_journal.h"
#include "machine/builder.h"
#include "machine/scsi_disk.h"
#include "platform/pic.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "ui/ui.h"

namespace cli {

namespace {

using Clock = std::chrono::steady_clock;

// The progress line on standard error: only on a terminal, and only once
// the work has taken more than a second.
class Progress {
 public:
  explicit Progress(size_t total) : total_(total), shown_(::isatty(STDERR_FILENO) == 1) {}
  ~Progress() { clear(); }

  void show(size_t done, const std::string& current) {
    const auto elapsed = Clock::now() - start_;
    if (!shown_ || elapsed < std::chrono::seconds(1)) return;
    std::string left = "";
    if (done > 0) {
      const double per = std::chrono::duration<double>(elapsed).count() / static_cast<double>(done);
      left = ", about " +
             std::to_string(static_cast<long>(per * static_cast<double>(total_ - done) + 0.5)) +
             " s left";
    }
    std::fprintf(stderr, "\r\033[K%zu of %zu images done%s: %s", done, total_, left.c_str(),
                 current.c_str());
    std::fflush(stderr);
    drawn_ = true;
  }
  void clear() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
  }

 private:
  size_t total_;
  bool shown_;
  bool drawn_ = false;
  Clock::time_point start_ = Clock::now();
};

// The image an apply is writing to (-1: none), for the last words of a run
// that a termination signal ends.
std::atomic<long> g_changing{-1};
const std::vector<std::string>* g_images = nullptr;

// Whether the image being changed has changed, and whether its undo
// journal can put it back: asked of its disk image while that is open,
// kept once it is closed.
struct ImageChanges {
  bool changed = false;
  bool undoable = false;
};
std::mutex g_changes_lock;
const image::DiskImage* g_open_image = nullptr;
ImageChanges g_changes;

ImageChanges changes_now() {
  std::lock_guard l(g_changes_lock);
  if (g_open_image) return {g_open_image->changed(), g_open_image->undoable()};
  return g_changes;
}

// The image being changed is open as `image` (nullptr: it is closed now).
void follow_image(const image::DiskImage* image) {
  std::lock_guard l(g_changes_lock);
  if (g_open_image && !image) g_changes = {g_open_image->changed(), g_open_image->undoable()};
  if (image) g_changes = {};
  g_open_image = image;
}

// What a run cut short left of the image, and the way back where there is one.
std::string left_behind(const std::string& image, const ImageChanges& c) {
  if (!c.changed) return "the image is left as it was";
  if (!c.undoable) return "the image may be partly changed, and no undo journal was kept";
  return "the image may be partly changed: zurar --undo " + image + " puts it back";
}

// A termination signal ends the run between two block writes (held by
// then): what was said of the images done is out first, and the image cut
// off is named with what is left of it.
void say_stopped() {
  if (::isatty(STDERR_FILENO) == 1) std::fputs("\r\033[K", stderr);
  std::fflush(stdout);
  const long k = g_changing.load();
  if (k < 0) return;
  const cli::TakenBack taken = cli::take_back_stopped_format();
  if (!taken.said.empty()) std::fprintf(stderr, "zurar: %s\n", taken.said.c_str());
  if (taken.image_unchanged) return;
  const std::string& image = (*g_images)[static_cast<size_t>(k)];
  const ImageChanges changes = changes_now();
  std::fprintf(stderr, "zurar: stopped %s %s: %s\n", changes.changed ? "while" : "before",
               (image + (changes.changed ? " was being changed" : " was changed")).c_str(),
               left_behind(image, changes).c_str());
}

// failed: a write failed, and the image may be partly changed.
enum class Result { made, unchanged, refused, failed };

struct Tally {
  size_t made = 0, unchanged = 0;
  bool write_failed = false;
  std::vector<std::string> not_done;
};

std::string slots_of(const uint8_t marks[4]) {
  std::string out;
  for (int n = 0; n < 4; n++)
    if (marks[n]) out += (out.empty() ? "" : ", ") + std::to_string(n);
  return out;
}

void print_volumes(std::FILE* out, const LayoutOutcome& o, const char* indent) {
  bool any = false;
  for (int n = 0; n < 4; n++) {
    if (!o.Formatted[n]) continue;
    const FatLayout& v = o.Volumes[n];
    std::fprintf(out, "%sslot %d: FAT%d, %lu clusters, blocks %lu to %lu\n", indent, n,
                 v.IsFAT12 ? 12 : 16, static_cast<unsigned long>(v.DataClusters),
                 static_cast<unsigned long>(v.StartingSector),
                 static_cast<unsigned long>(v.StartingSector + v.TotalSectors - 1));
    any = true;
  }
  if (!any) std::fprintf(out, "%snone\n", indent);
}

// The blocks files and labels change, where they change any.
void print_fills(std::FILE* out, const LayoutOutcome& o, const char* indent) {
  for (int n = 0; n < 4; n++)
    if (o.Filled[n])
      std::fprintf(out, "%sfiles and label of slot %d: %lu blocks would change\n", indent, n,
                   static_cast<unsigned long>(o.FillBlocks[n]));
}

void print_dry_run(std::FILE* out, const std::string& image, const LayoutOutcome& o) {
  const bool changes = o.TableChanged || o.BlocksWritten != 0;
  std::fprintf(out, "%s: %s\n", image.c_str(),
               changes ? "would take the layout (dry run: nothing written)"
                       : "already as the layout says: nothing would be written");
  std::fprintf(out, "  table before:\n");
  print_table_text(out, o.Before, "    ");
  std::fprintf(out, "  table after:\n");
  print_table_text(out, o.After, "    ");
  std::fprintf(out, "  volumes that would be formatted:\n");
  print_volumes(out, o, "    ");
  print_fills(out, o, "  ");
}

// `unchanged`: writes that found their block already holding those bytes;
// the undo journal keeps only the others.
void print_made(std::FILE* out, const std::string& image, const LayoutOutcome& o,
                uint64_t unchanged) {
  if (!o.TableChanged && o.BlocksWritten == 0) {
    std::fprintf(out, "%s: already as the layout says: nothing written\n", image.c_str());
    return;
  }
  std::string what;
  auto add = [&](const char* label, const uint8_t marks[4]) {
    const std::string s = slots_of(marks);
    if (!s.empty()) what += std::string(what.empty() ? "" : "; ") + label + " " + s;
  };
  add("deleted slot", o.Deleted);
  add("made slot", o.Created);
  add("formatted slot", o.Formatted);
  add("filled slot", o.Filled);
  // A table that changed without a slot made or deleted: a boot indicator.
  if (o.TableChanged && slots_of(o.Deleted).empty() && slots_of(o.Created).empty())
    what += std::string(what.empty() ? "" : "; ") + "block 0 written";
  std::string same;
  if (unchanged != 0 && unchanged <= o.BlocksWritten)
    same = "; " + std::to_string(unchanged) +
           " of them already held those bytes, mostly zeros into a sparse image's holes, so an "
           "undo puts back at most " +
           std::to_string(o.BlocksWritten - unchanged);
  std::fprintf(out, "%s: done: %s (%lu blocks written%s)\n", image.c_str(), what.c_str(),
               static_cast<unsigned long>(o.BlocksWritten), same.c_str());
}

// The image of the layout machine's one disk.
const image::DiskImage* disk_image(machine::Machine& m) {
  machine::Adapter* adapter = m.adapter(machine::kFirstSlot);
  auto* disk = adapter ? dynamic_cast<machine::ScsiDisk*>(adapter->target(0)) : nullptr;
  return disk ? &disk->image() : nullptr;
}

// An image that cannot be written is not done, found before the first
// write rather than by it. A dry run opens every image for reading only, so
// there the file's own permission tells.
bool read_only(machine::Machine& m, const std::string& image, bool dry_run) {
  if (dry_run)
    return ::access(image.c_str(), W_OK) != 0 &&
           (errno == EACCES || errno == EROFS || errno == EPERM);
  const image::DiskImage* disk = disk_image(m);
  return disk && disk->read_only();
}

// What --json says of one image: the result, why it is not done, and the
// outcome of a layout that was (or would be) made.
struct ImageReport {
  Result result = Result::refused;
  std::string reason;
  const LayoutOutcome* outcome = nullptr;
  ImageChanges changes;  // a failed write: what it left behind
};

// One image on a machine of its own.
Result apply_one(std::FILE* out, Progress& progress, const std::string& image,
                 const cli::LayoutFile& file, const cli::CommandLine& cl,
                 const std::string& undo_folder, ImageReport& report) {
  plat::pic_reset();
  ui_reset_state();
  controller_reset_state();
  app_reset_state();
  // --apply takes no --create: a missing image is not one to make.
  if (struct stat st{}; ::stat(image.c_str(), &st) != 0 && errno == ENOENT) {
    report.reason = "no such image";
    std::fprintf(out, "%s: not done: no such image\n", image.c_str());
    return Result::refused;
  }
  std::string error;
  machine::BuildOptions options;
  options.read_only = cl.dry_run;
  if (!cl.dry_run) options.undo_folder = undo_folder;
  auto m = machine::build_machine(
      cli::layout_machine_options(image, file.layout.IsVEXA480, cl.machine), options, error);
  if (!m) {
    if (error.starts_with(image + ": ")) error.erase(0, image.size() + 2);
    report.reason = error;
    std::fprintf(out, "%s: not done: %s\n", image.c_str(), error.c_str());
    return Result::refused;
  }
  if (read_only(*m, image, cl.dry_run)) {
    report.reason = "the image is read-only";
    std::fprintf(out, "%s: not done: the image is read-only; it is left as it was\n",
                 image.c_str());
    return Result::refused;
  }
  // Each notice names its image already.
  if (!m->notices().empty()) progress.clear();
  cli::print_notices(m->notices());

  static LayoutOutcome outcome;
  const int write = cl.dry_run ? 0 : 1;
  follow_image(disk_image(*m));
  std::optional<cli::FormatTakeBack> take_back(std::in_place, *m);
  const int status = cli::run_without_screen([&] { ApplyLayout(&file.layout, write, &outcome); });
  take_back.reset();
  const image::DiskImage* disk = disk_image(*m);
  const uint64_t unchanged = disk ? disk->unchanged_writes() : 0;
  // Writes made durable, the image unlocked; each failed write named with its cause.
  const std::vector<std::string> failures = m->finish();
  follow_image(nullptr);
  m.reset();
  for (const std::string& failure : failures) std::fprintf(stderr, "zurar: %s\n", failure.c_str());
  if (status != plat::kStatusNormal) {
    report.reason = "the program stopped (status " + std::to_string(status) + ")";
    std::fprintf(out, "%s: not done: the program stopped (status %d)\n", image.c_str(), status);
    return Result::refused;
  }
  const LayoutFault& fault = outcome.Fault;
  if (fault.Code == LAYOUT_WRITE_FAILED || (fault.Code == LAYOUT_OK && !failures.empty())) {
    const std::string why = fault.Code == LAYOUT_WRITE_FAILED
                                ? cli::layout_fault_text(file.layout, fault, outcome.Cylinders)
                                : "the writes could not be made durable";
    const ImageChanges changes = changes_now();
    report.reason = why;
    report.outcome = &outcome;
    report.changes = changes;
    std::fprintf(out, "%s: FAILED: %s; %s\n", image.c_str(), why.c_str(),
                 left_behind(image, changes).c_str());
    return Result::failed;
  }
  if (fault.Code != LAYOUT_OK) {
    std::string why = fault.Code == LAYOUT_NO_DISK || fault.Code == LAYOUT_READ_FAILED
                          ? LayoutFaultText(fault.Code)
                          : cli::layout_fault_text(file.layout, fault, outcome.Cylinders);
    // What the volume's copy refused, with the layout's line that asked.
    if (fault.Code == LAYOUT_FILL_FAILED)
      why = file.name + ":" + std::to_string(file.line_of_slot[fault.Slot]) + ": slot " +
            std::to_string(fault.Slot) + ": " + outcome.FillText;
    if (fault.Code == LAYOUT_DISK_CONTENT) {
      why = disk_content_phrase(outcome.Content) + ": " + LayoutFaultText(fault.Code);
    }
    report.reason = why;
    std::fprintf(out, "%s: not done: %s; the image is left as it was\n", image.c_str(),
                 why.c_str());
    return Result::refused;
  }
  const bool changes = outcome.TableChanged || outcome.BlocksWritten != 0;
  report.outcome = &outcome;
  if (cl.dry_run)
    print_dry_run(out, image, outcome);
  else
    print_made(out, image, outcome, unchanged);
  return changes ? Result::made : Result::unchanged;
}

// The images named, each once: an image named again (overlapping globs, a
// link beside its target) is the same disk, and the layout would only find
// it done. It is said on standard output and left out, so that it is done
// and counted once.
std::vector<std::string> distinct_images(const std::vector<std::string>& named) {
  std::vector<std::string> images;
  std::vector<std::pair<dev_t, ino_t>> files;
  for (const std::string& image : named) {
    struct stat st {};
    const bool exists = ::stat(image.c_str(), &st) == 0;
    size_t k = 0;
    for (; k < images.size(); ++k) {
      const bool same = exists ? files[k] == std::pair(st.st_dev, st.st_ino) : images[k] == image;
      if (same) break;
    }
    if (k < images.size()) {
      std::printf("%s: named again (the same image as %s): done once\n", image.c_str(),
                  images[k].c_str());
      continue;
    }
    images.push_back(image);
    files.emplace_back(exists ? st.st_dev : 0, exists ? st.st_ino : 0);
  }
  return images;
}

void print_summary(const cli::CommandLine& cl, const Tally& t, size_t total) {
  const size_t took = t.made + t.unchanged;
  if (cl.dry_run)
    std::printf(
        "Dry run of %s: %zu of %zu images would take the layout (%zu already as it says); "
        "nothing was written\n",
        cl.apply_layout->c_str(), took, total, t.unchanged);
  else
    std::printf("Layout %s: %zu of %zu images done (%zu already as it said)\n",
                cl.apply_layout->c_str(), took, total, t.unchanged);
  if (!t.not_done.empty()) {
    std::printf("Not done:");
    for (const std::string& image : t.not_done) std::printf(" %s", image.c_str());
    std::printf("\n");
  }
}

// ---- the --json report ----------------------------------------------------------

const char* result_name(Result r) {
  static const char* const kNames[] = {"made", "unchanged", "refused", "failed"};
  return kNames[static_cast<int>(r)];
}

std::string slot_list(const uint8_t marks[4]) {
  std::string out = "[";
  for (int n = 0; n < 4; n++)
    if (marks[n]) out += (out.size() > 1 ? ", " : "") + std::to_string(n);
  return out + "]";
}

void print_volumes_json(std::FILE* out, const LayoutOutcome& o) {
  std::fprintf(out, "[");
  const char* sep = "";
  for (int n = 0; n < 4; n++) {
    if (!o.Formatted[n]) continue;
    const FatLayout& v = o.Volumes[n];
    std::fprintf(
        out,
        "%s{\"slot\": %d, \"fat\": %d, \"clusters\": %lu, \"lba_first\": %lu, \"lba_last\": %lu}",
        sep, n, v.IsFAT12 ? 12 : 16, static_cast<unsigned long>(v.DataClusters),
        static_cast<unsigned long>(v.StartingSector),
        static_cast<unsigned long>(v.StartingSector + v.TotalSectors - 1));
    sep = ", ";
  }
  std::fprintf(out, "]");
}

void print_fills_json(std::FILE* out, const LayoutOutcome& o) {
  std::fprintf(out, "[");
  const char* sep = "";
  for (int n = 0; n < 4; n++) {
    if (!o.Filled[n]) continue;
    std::fprintf(out, "%s{\"slot\": %d, \"blocks\": %lu}", sep, n,
                 static_cast<unsigned long>(o.FillBlocks[n]));
    sep = ", ";
  }
  std::fprintf(out, "]");
}

void print_image_json(std::FILE* out, const std::string& image, const ImageReport& report,
                      bool first) {
  const bool done = report.result == Result::made || report.result == Result::unchanged;
  std::fprintf(out, "%s\n    {\"image\": %s, \"done\": %s, \"result\": \"%s\", \"reason\": %s",
               first ? "" : ",", json_string(image).c_str(), done ? "true" : "false",
               result_name(report.result), done ? "null" : json_string(report.reason).c_str());
  if (report.result == Result::failed)
    std::fprintf(out, ", \"partly_changed\": %s, \"undo\": %s",
                 report.changes.changed ? "true" : "false",
                 report.changes.changed && report.changes.undoable
                     ? json_string("zurar --undo " + image).c_str()
                     : "null");
  if (const LayoutOutcome* o = report.outcome; o && done) {
    std::fprintf(out,
                 ",\n     \"deleted\": %s, \"made\": %s, \"formatted\": %s, \"table_written\": "
                 "%s, \"blocks_written\": %lu,\n     \"volumes\": ",
                 slot_list(o->Deleted).c_str(), slot_list(o->Created).c_str(),
                 slot_list(o->Formatted).c_str(), o->TableChanged ? "true" : "false",
                 static_cast<unsigned long>(o->BlocksWritten));
    print_volumes_json(out, *o);
    std::fprintf(out, ",\n     \"filled\": ");
    print_fills_json(out, *o);
    std::fprintf(out, ",\n     \"table_before\": ");
    print_partitions_json(out, o->Before);
    std::fprintf(out, ",\n     \"table_after\": ");
    print_partitions_json(out, o->After);
  }
  std::fprintf(out, "}");
}

void print_head_json(const cli::CommandLine& cl) {
  std::printf(
      "{\n  \"program\": \"zurar\",\n  \"version\": %s,\n  \"layout\": %s,\n  "
      "\"dry_run\": %s,\n  \"images\": [",
      json_string(ZURAR_VERSION).c_str(), json_string(*cl.apply_layout).c_str(),
      cl.dry_run ? "true" : "false");
}

void print_summary_json(const Tally& t, size_t total, int status) {
  std::printf(
      "%s],\n  \"images_total\": %zu, \"images_done\": %zu, \"already\": %zu, "
      "\"not_done\": [",
      total != 0 ? "\n  " : "", total, t.made + t.unchanged, t.unchanged);
  for (size_t k = 0; k < t.not_done.size(); ++k)
    std::printf("%s%s", k ? ", " : "", json_string(t.not_done[k]).c_str());
  std::printf("],\n  \"status\": %d\n}\n", status);
}

}  // namespace

int run_apply(const cli::CommandLine& cl) {
  std::string error;
  auto file = cli::read_layout(*cl.apply_layout, error);
  if (!file) return cli::fail(error + "; no image was changed");

  std::string undo_folder;
  if (!cl.dry_run) {
    undo_folder = image::default_undo_folder();
    if (undo_folder.empty())
      std::fprintf(stderr,
                   "zurar: no home folder for undo journals (set HOME or XDG_STATE_HOME); what "
                   "this run changes cannot be undone\n");
  }
  const std::vector<std::string> images = distinct_images(cl.apply_images);
  g_images = &images;
  plat::SignalWatcher signals({
      .restore = say_stopped,
      .interrupt = nullptr,
      .resize = nullptr,
      .suspend = [] { ::kill(::getpid(), SIGSTOP); },
      .resume = nullptr,
  });
  Tally tally;
  Progress progress(images.size());
  if (cl.json) print_head_json(cl);
  for (size_t k = 0; k < images.size(); ++k) {
    progress.show(k, images[k]);
    // What is said of the image is held until the progress line is off
    // the terminal, which standard output may share.
    char* said = nullptr;
    size_t length = 0;
    std::FILE* out = ::open_memstream(&said, &length);
    if (!out) return cli::fail("out of memory");
    if (!cl.dry_run) g_changing = static_cast<long>(k);
    ImageReport report;
    const Result r = apply_one(out, progress, images[k], *file, cl, undo_folder, report);
    report.result = r;
    std::fclose(out);
    progress.clear();
    // Each image is said as soon as it is done, so that a run cut off has
    // said exactly which were.
    if (cl.json)
      print_image_json(stdout, images[k], report, k == 0);
    else
      std::fwrite(said, 1, length, stdout);
    std::fflush(stdout);
    g_changing = -1;
    std::free(said);
    if (r == Result::made) tally.made++;
    if (r == Result::unchanged) tally.unchanged++;
    if (r == Result::refused || r == Result::failed) tally.not_done.push_back(images[k]);
    if (r == Result::failed) tally.write_failed = true;
  }
  const int status = tally.write_failed       ? plat::kStatusWriteFailed
                     : tally.not_done.empty() ? plat::kStatusNormal
                                              : kStatusNotAllImages;
  if (cl.json)
    print_summary_json(tally, images.size(), status);
  else
    print_summary(cl, tally, images.size());
  if (const int said = cli::end_output(plat::kStatusNormal); said != plat::kStatusNormal)
    return said;
  return status;
}

}  // namespace cli
