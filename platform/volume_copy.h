// A FAT volume copied into memory for mtools to work on. The caller hands
// over the volume's blocks it read its own way (the program reads them
// through its adapter): they go into a sparse memory file of the volume's
// size, the rest reads as zeros, and mtools (mcopy, mmd, mlabel, mdir)
// opens that file as /dev/fd/N. Afterwards the caller reads back the
// blocks it wants to compare and writes the changed ones its own way. So
// mtools never sees an image file, and a copy costs what it holds, not
// the volume's size.
#pragma once
#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "platform/host_tree.h"

namespace plat {

// How long one mtools command may take before it is stopped: a copy of a
// whole 2 GiB volume into memory takes seconds.
inline constexpr std::chrono::seconds kMtoolsTimeLimit{300};

// The date given to what has no host file to take one from (the volume
// label's entry): the first a FAT volume can hold, 1980-01-01 00:00 UTC.
inline constexpr int64_t kFirstFatDate = 315532800;

class VolumeCopy {
 public:
  explicit VolumeCopy(uint64_t volume_bytes);
  ~VolumeCopy();
  VolumeCopy(const VolumeCopy&) = delete;
  VolumeCopy& operator=(const VolumeCopy&) = delete;

  // Bytes of the volume at `offset`. `original` ones are also kept as they
  // were, for read_original() after mtools has run.
  bool add(uint64_t offset, std::span<const uint8_t> bytes, bool original);
  bool read(uint64_t offset, std::span<uint8_t> bytes) const;
  bool read_original(uint64_t offset, std::span<uint8_t> bytes) const;
  bool ok() const { return ok_; }

  // Sets the volume label (boot sector and root directory); "" when done,
  // else why not.
  std::string set_label(const std::string& label);
  // Copies the tree into the volume's root, dates from the host files;
  // "" when done, else why not (naming the file).
  std::string copy_tree(const HostTree& tree);

 private:
  std::string mtools(const std::string& command, std::vector<std::string> args, int64_t date);
  std::string check_copied(const HostTree& tree);

  uint64_t bytes_;
  int fd_ = -1;
  int original_fd_ = -1;
  bool ok_ = false;
};

}  // namespace plat
