// The emulated PC behind the platform: EISA slots holding adapters of the
// two families and their SCSI targets backed by disk images (built by
// machine/builder.h). The program never calls this: it reaches the machine
// only through the port bus, the interrupt controllers and physical memory.
#pragma once
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "image/image_files.h"
#include "machine/adapter.h"

namespace machine {}  // namespace machine
namespace image {
class DiskImage;
}  // namespace image
namespace machine {

inline constexpr int kFirstSlot = 1;
inline constexpr int kLastSlot = 8;

// One machine at a time: building one resets the interrupt controllers, and
// its adapters claim their slots' ports.
class Machine {
 public:
  Machine();
  ~Machine();  // stops firmware threads, releases ports, makes writes durable and unlocks images
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Puts an adapter in its slot; nullptr with `error` set when the slot is
  // out of range or taken, or its ports are in use.
  Adapter* add_adapter(const AdapterConfig& config, std::string& error);
  Adapter* adapter(int slot);

  // Things the user should be told before the run (images created,
  // read-only, size not a whole number of blocks, capacity capped).
  const std::vector<std::string>& notices() const { return notices_; }
  void add_notice(std::string text) { notices_.push_back(std::move(text)); }

  // Makes every disk's writes durable for the last time and closes the
  // images, once the program has ended: one line for each disk where a write
  // failed in the run (the image, and why), none when all went well.
  std::vector<std::string> finish();

  // The image behind target `target` of the adapter in `slot`, as given on
  // the command line; empty when there is none.
  std::string image_path(int slot, int target) const;
  // Its format's name ("raw", "qcow2", ...); empty when there is none.
  std::string image_format(int slot, int target) const;
  // The other files it opens with (a backing chain, a data file, extents).
  std::vector<image::NamedFile> image_files(int slot, int target) const;
  void note_image(int slot, int target, std::string path, std::string format = "raw",
                  std::vector<image::NamedFile> files = {});
  // The disk image behind a target, reached without the adapter's locks (an
  // adapter thread holds them while its write waits for held writes), for
  // taking a stopped format back as the process ends; nullptr when none.
  image::DiskImage* disk_image(int slot, int target) const;
  void note_disk_image(int slot, int target, image::DiskImage* image);
  const std::map<std::pair<int, int>, image::DiskImage*>& disk_images() const {
    return disk_images_;
  }

 private:
  std::array<std::unique_ptr<Adapter>, kLastSlot + 1> slots_;
  std::vector<std::string> notices_;
  std::map<std::pair<int, int>, std::string> images_;
  std::map<std::pair<int, int>, std::string> formats_;
  std::map<std::pair<int, int>, std::vector<image::NamedFile>> files_;
  std::map<std::pair<int, int>, image::DiskImage*> disk_images_;
};

}  // namespace machine
