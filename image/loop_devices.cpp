#include "image/loop_devices.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/unique_fd.h"

namespace image {
namespace {

constexpr const char* kBlockDevices = "/sys/block";

// The backing file's name in sysfs ("/sys/block/loop0/loop/backing_file"),
// which the kernel keeps whole and up to date when the file is renamed; ""
// when nothing is attached.
std::string sysfs_backing_name(const std::string& sysfs_device) {
  std::ifstream in(sysfs_device + "/loop/backing_file");
  std::string name;
  std::getline(in, name);
  return name;
}

std::string sysfs_folder_of(dev_t rdev) {
  return "/sys/dev/block/" + std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev));
}

// Whether the loop device /dev/NAME (its sysfs folder `sysfs`) is attached
// to the file (device, inode). The device's own answer when it can be
// opened; else the file its sysfs name names now.
bool attached_to(const std::string& name, const std::string& sysfs, dev_t device, ino_t inode) {
  plat::UniqueFd fd(::open(("/dev/" + name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd) {
    const auto backing = loop_backing(fd.get());
    return backing && backing->device == device && backing->inode == inode;
  }
  const std::string file = sysfs_backing_name(sysfs);
  struct stat st {};
  return !file.empty() && ::stat(file.c_str(), &st) == 0 && st.st_dev == device &&
         st.st_ino == inode;
}

}  // namespace

std::optional<LoopBacking> loop_backing(int fd) {
  struct stat st {};
  loop_info64 info{};
  if (::fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode) || ::ioctl(fd, LOOP_GET_STATUS64, &info) != 0)
    return std::nullopt;
  LoopBacking b{sysfs_backing_name(sysfs_folder_of(st.st_rdev)), static_cast<dev_t>(info.lo_device),
                static_cast<ino_t>(info.lo_inode)};
  // The ioctl's copy of the name is cut at 63 bytes; sysfs has it whole.
  if (b.path.empty())
    b.path.assign(reinterpret_cast<const char*>(info.lo_file_name),
                  strnlen(reinterpret_cast<const char*>(info.lo_file_name), LO_NAME_SIZE));
  return b;
}

std::vector<std::string> loop_devices_of(dev_t device, ino_t inode) {
  std::vector<std::string> found;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(kBlockDevices), ::closedir);
  if (!dir) return found;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string name = e->d_name;
    if (!name.starts_with("loop")) continue;
    const std::string sysfs = std::string(kBlockDevices) + "/" + name;
    if (sysfs_backing_name(sysfs).empty()) continue;  // nothing attached
    if (attached_to(name, sysfs, device, inode)) found.push_back("/dev/" + name);
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace image
