/*
 * Keeps the adapters of the emulated machine by slot number and, beside them, what was noted of
 * the image behind each (slot, target) pair. add_adapter() fills a slot, adapter() looks one up,
 * and finish() walks them all for the reports of their devices. The image notes are plain maps
 * keyed by the pair; nothing here checks a note against the adapters, so whoever adds a device
 * must note its image as well.
 */
#include "machine/machine.h"

#include "platform/pic.h"

namespace machine {

Machine::Machine() { plat::pic_reset(); }

Machine::~Machine() {
  // Adapters go first, in slot order, while the maps and notices still exist; left to member
  // destruction, slots_ would go last.
  for (auto& a : slots_) a.reset();
}

Adapter* Machine::add_adapter(const AdapterConfig& config, std::string& error) {
  if (config.slot < kFirstSlot || config.slot > kLastSlot) {
    error = "slot " + std::to_string(config.slot) + " does not exist (slots 1 to 8)";
    return nullptr;
  }
  // The slot number is the index itself, so element 0 stays empty.
  auto& slot = slots_[static_cast<size_t>(config.slot)];
  if (slot) {
    error = "slot " + std::to_string(config.slot) + " already holds an adapter";
    return nullptr;
  }
  // If create() returns null the slot stays empty and can be tried again.
  slot = Adapter::create(config, error);
  return slot.get();
}

std::vector<std::string> Machine::finish() {
  std::vector<std::string> failures;
  for (auto& a : slots_) {
    if (!a) continue;
    for (int t = 0; t < kTargets; ++t) {
      Target* device = a->target(t);
      if (!device) continue;
      if (std::string report = device->finish(); !report.empty())
        failures.push_back(std::move(report));
    }
  }
  return failures;
}

Adapter* Machine::adapter(int slot) {
  if (slot < kFirstSlot || slot > kLastSlot) return nullptr;
  return slots_[static_cast<size_t>(slot)].get();
}

}  // namespace machine

namespace machine {

std::string Machine::image_path(int slot, int target) const {
  auto it = images_.find({slot, target});
  return it == images_.end() ? std::string() : it->second;
}

std::string Machine::image_format(int slot, int target) const {
  auto it = formats_.find({slot, target});
  return it == formats_.end() ? std::string() : it->second;
}

image::DiskImage* Machine::disk_image(int slot, int target) const {
  auto it = disk_images_.find({slot, target});
  return it == disk_images_.end() ? nullptr : it->second;
}

// The pointer is borrowed: the map never frees the image.
void Machine::note_disk_image(int slot, int target, image::DiskImage* image) {
  disk_images_[{slot, target}] = image;
}

std::vector<image::NamedFile> Machine::image_files(int slot, int target) const {
  auto it = files_.find({slot, target});
  return it == files_.end() ? std::vector<image::NamedFile>() : it->second;
}

void Machine::note_image(int slot, int target, std::string path, std::string format,
                         std::vector<image::NamedFile> files) {
  formats_[{slot, target}] = std::move(format);
  files_[{slot, target}] = std::move(files);
  images_[{slot, target}] = std::move(path);
}

}  // namespace machine
