#include "cli/format_take_back.h"

#include <atomic>

#include "app/format_underway.h"
#include "controller/controller.h"
#include "image/disk_image.h"

namespace cli {
namespace {

std::atomic<machine::Machine*> g_machine{nullptr};

// The format the program was writing, put back.
TakenBack take_back_format(machine::Machine* m) {
  if (FormatRunning.load() == 0) return {};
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
  const image::DiskImage::TakeBack r = disk->take_back(f.FirstBlock, f.Blocks, f.Serial);
  if (!r.done)
    return {format + " and could not be taken back (" + r.error + "); zurar --undo " + image +
            " puts the run back"};
  const std::string blocks = std::to_string(r.put_back) + (r.put_back == 1 ? " block" : " blocks");
  const std::string how = r.put_back == 0
                              ? " before it changed a block"
                              : " and taken back (" + blocks + " put back from the undo journal)";
  return {format + how + "; the partition is as it was before the format", r.run_unchanged};
}

}  // namespace

// Each format is a piece of work of its disk's image: what the run wrote
// into the partition before the format began (an earlier format of it)
// is not taken back with it.
FormatTakeBack::FormatTakeBack(machine::Machine& m) {
  for (const auto& [where, image] : m.disk_images()) {
    const int slot = where.first;
    const int target = where.second;
    image->follow_pieces([slot, target]() -> uint64_t {
      const uint64_t piece = FormatUnderwayPiece.load();
      if (piece == 0) return 0;
      const uint8_t controller = static_cast<uint8_t>(piece >> 8);
      const uint8_t disk = static_cast<uint8_t>(piece);
      return Controllers[controller].Slot == slot && disk == target ? piece >> 16 : 0;
    });
  }
  g_machine = &m;
}

FormatTakeBack::~FormatTakeBack() { g_machine = nullptr; }

TakenBack take_back_stopped_format() {
  machine::Machine* m = g_machine.load();
  if (!m) return {};
  const TakenBack taken = take_back_format(m);
  // A run stopped between two writes has ended whole: its journals say so,
  // or the next run would warn of it as of one that was killed.
  for (const auto& [where, image] : m->disk_images()) image->close_held();
  return taken;
}

}  // namespace cli
