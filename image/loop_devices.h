// A loop device and the file behind it are one disk under two names: a
// program that holds one must keep others off both. The image lock
// (disk_image.h) takes the backing file's lock too when it opens a loop
// device (and refuses it while a second loop device shows the same file),
// and refuses a file that a loop device is attached to. QEMU's own
// image locking does neither, so it is done here.
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace image {

struct LoopBacking {
  std::string path;  // the backing file's name, as the kernel says it now
  dev_t device;      // the file's own device and inode numbers
  ino_t inode;
};

// A loop device may sit on another one (the kernel refuses a cycle); a
// chain of them is followed this far down.
inline constexpr int kMaxLoopDepth = 16;

// The file behind the loop device open as `fd`; nullopt when `fd` is not a
// loop device or none is attached to it.
std::optional<LoopBacking> loop_backing(int fd);

// The loop devices ("/dev/loop0") attached to the file with these device
// and inode numbers (stat's st_dev and st_ino), sorted by name.
std::vector<std::string> loop_devices_of(dev_t device, ino_t inode);

}  // namespace image
