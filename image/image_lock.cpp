#include "image/image_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "image/loop_devices.h"

namespace image {

// An open-file-description lock over the whole image, which emulators such
// as QEMU take and test (flock alone is invisible to them). Exclusive where
// the image is writable; a read-only image holds a shared lock and is still
// refused when another program holds any lock on it. 0 or an errno.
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
  std::string names;
  for (const std::string& d : devices) names += (names.empty() ? "" : ", ") + d;
  error = path + ": a loop device is attached to the image (" + names +
          "): give zurar the device instead, or detach it first (losetup -d " + devices[0] + ")";
  return false;
}

// A loop device's backing file is the same disk under another name: it is
// locked as the device is, so that a program on the file (zurar, QEMU,
// flock) and this run keep off each other.
bool lock_loop_backing(int image_fd, const std::string& path, bool image_read_only,
                       plat::UniqueFd& held, std::string& notice, std::string& error) {
  const std::optional<LoopBacking> backing = loop_backing(image_fd);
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
    notice = path + ": the loop device's backing file (" + backing->path +
             ") cannot be opened, so it is not locked";
    return true;
  }
  int lock_error = ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
  if (lock_error == 0) lock_error = lock_whole_file(fd.get(), read_only);
  if (lock_error != 0) {
    lock_failed(path, lock_error, error);
    error += " (its backing file " + backing->path + ")";
    return false;
  }
  held = std::move(fd);
  return true;
}

}  // namespace image
