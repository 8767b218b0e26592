#include "cli/format_take_back.h"

#include <atomic>

#include "app/format_underway.h"
#include "controller/controller.h"
#include "image/disk_image.h"

namespace cli {
namespace {

std::atomic<machine::Machine*> g_machine{nullptr};

}  // namespace

FormatTakeBack::FormatTakeBack(machine::Machine& m) { g_machine = &m; }

FormatTakeBack::~FormatTakeBack() { g_machine = nullptr; }

TakenBack take_back_stopped_format() {
  machine::Machine* m = g_machine.load();
  if (!m || FormatRunning.load() == 0) return {};
  const FormatUnderwayRecord f = FormatUnderway;
  const int slot = Controllers[f.Controller].Slot;
  const std::string image = m->image_path(slot, f.Disk);
  const std::string format = image + ": the format of the partition on cylinders " +
                             std::to_string(f.StartCyl) + " to " + std::to_string(f.EndCyl) +
                             " was stopped";
  image::DiskImage* disk = m->disk_image(slot, f.Disk);
  if (!disk) return {format + "; zurar --undo " + image + " puts the run back"};
  if (!disk->journal())
    return {format +
            " and could not be taken back: the run keeps no undo journal, so the "
            "partition may be partly formatted"};
  const image::DiskImage::TakeBack r = disk->take_back(f.FirstBlock, f.Blocks);
  if (!r.done)
    return {format + " and could not be taken back (" + r.error + "); zurar --undo " + image +
            " puts the run back"};
  const std::string blocks = std::to_string(r.put_back) + (r.put_back == 1 ? " block" : " blocks");
  const std::string how = r.put_back == 0
                              ? " before it changed a block"
                              : " and taken back (" + blocks + " put back from the undo journal)";
  return {format + how + "; the partition is as it was before the format", r.run_unchanged};
}

}  // namespace cli
