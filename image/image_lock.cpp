#include "image/image_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "image/loop_devices.h"

namespace image {
namespace {

std::string device_names(const std::vector<std::string>& devices) {
  std::string names;
  for (const std::string& d : devices) names += (names.empty() ? "" : ", ") + d;
  return names;
}

// A second loop device on a loop device's backing file is a way to the
// same disk that no lock of this run guards: the first such device other
// than `own` (a device number), or "".
std::string other_loop_device(const struct stat& backing, dev_t own) {
  for (const std::string& d : loop_devices_of(backing.st_dev, backing.st_ino)) {
    struct stat st {};
    if (::stat(d.c_str(), &st) != 0 || st.st_rdev != own) return d;
  }
  return "";
}

}  // namespace

// An open-file-description lock over the whole image, which emulators such
// as QEMU take and test (flock alone is invisible to them). Exclusive where
// the image is writable; a read-only image holds a shared lock and is still
// refused when another program holds any lock on it.
int lock_whole_file(int fd, bool read_only) {
  struct flock whole {};
  whole.l_whence = SEEK_SET;  // l_start 0, l_len 0: every byte, also past the end
  whole.l_type = read_only ? F_RDLCK : F_WRLCK;
  if (::fcntl(fd, F_OFD_SETLK, &whole) != 0) return errno;
  if (read_only) {
    struct flock probe {};
    probe.l_whence = SEEK_SET;
    probe.l_type = F_WRLCK;
    if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) return errno;
    if (probe.l_type != F_UNLCK) return EAGAIN;
  }
  return 0;
}

bool lock_failed(const std::string& path, int lock_error, std::string& error) {
  bool busy = lock_error == EWOULDBLOCK || lock_error == EAGAIN || lock_error == EACCES;
  error = busy ? path + ": the image is in use by another program"
               : path + ": cannot lock the image: " + std::strerror(lock_error);
  return false;
}

// One disk has one lock: a file a loop device is attached to is that
// device's, whoever holds it.
bool refuse_if_looped(const std::string& path, const struct stat& st, std::string& error) {
  const std::vector<std::string> devices = loop_devices_of(st.st_dev, st.st_ino);
  if (devices.empty()) return true;
  error = path + ": a loop device is attached to the image (" + device_names(devices) +
          "): give zurar the device instead, or detach it first (losetup -d " + devices[0] + ")";
  return false;
}

// The files a container writes its blocks into are the disk as much as the
// image is: a loop device on one is a way to it that no lock guards.
// Backing files are opened read-only.
bool refuse_looped_files(const std::string& path, const std::vector<NamedFile>& files,
                         std::string& error) {
  for (const NamedFile& f : files) {
    struct stat st {};
    if (f.role == FileRole::backing || ::stat(f.path.c_str(), &st) != 0) continue;
    const std::vector<std::string> devices = loop_devices_of(st.st_dev, st.st_ino);
    if (devices.empty()) continue;
    error = path + ": a loop device is attached to its " + role_name(f.role) + " " + f.path + " (" +
            device_names(devices) + "): detach it first (losetup -d " + devices[0] + ")";
    return false;
  }
  return true;
}

// A loop device's backing file is the same disk under another name: it is
// locked as the device is, so that a program on the file (zurar, QEMU,
// flock) and this run keep off each other. A backing file that is a loop
// device in turn has its own backing file, locked the same way.
bool lock_loop_backing(int image_fd, const std::string& path, bool image_read_only,
                       std::vector<plat::UniqueFd>& locks, std::vector<std::string>& notices,
                       std::string& error) {
  int device = image_fd;
  for (int depth = 0; depth < kMaxLoopDepth; ++depth) {
    const std::optional<LoopBacking> backing = loop_backing(device);
    if (!backing) return true;
    bool read_only = image_read_only;
    plat::UniqueFd fd(::open(backing->path.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC));
    if (!fd && !read_only) {
      read_only = true;
      fd = plat::UniqueFd(::open(backing->path.c_str(), O_RDONLY | O_CLOEXEC));
    }
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_dev != backing->device ||
        st.st_ino != backing->inode) {
      notices.push_back(path + ": the loop device's backing file (" + backing->path +
                        ") cannot be opened, so it is not locked");
      return true;
    }
    struct stat own {};
    if (::fstat(device, &own) == 0) {
      if (const std::string other = other_loop_device(st, own.st_rdev); !other.empty()) {
        error = path + ": another loop device (" + other + ") is attached to its backing file " +
                backing->path + ": give zurar one device of the file, with the others detached " +
                "(losetup -d " + other + ")";
        return false;
      }
    }
    int lock_error = ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    if (lock_error == 0) lock_error = lock_whole_file(fd.get(), read_only);
    if (lock_error != 0) {
      lock_failed(path, lock_error, error);
      error += " (its backing file " + backing->path + ")";
      return false;
    }
    locks.push_back(std::move(fd));
    device = locks.back().get();
  }
  return true;
}

// QEMU locks the files a container writes into with open-file-description
// locks only; the image's flock is taken on them too, so that a flock user
// (sfdisk --lock, flock) on a data file keeps off this run and back.
bool lock_written_files(const std::string& path, const std::vector<NamedFile>& files,
                        bool read_only, std::vector<plat::UniqueFd>& locks, std::string& error) {
  for (const NamedFile& f : files) {
    if (f.role == FileRole::backing) continue;
    plat::UniqueFd fd(::open(f.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) continue;  // qemu-nbd says why it cannot open it
    if (::flock(fd.get(), (read_only ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
      lock_failed(path, errno, error);
      error += " (its " + std::string(role_name(f.role)) + " " + f.path + ")";
      return false;
    }
    locks.push_back(std::move(fd));
  }
  return true;
}

}  // namespace image
