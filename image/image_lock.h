// The locks that keep two programs off one disk image: flock, which zurar,
// flock(1) and sfdisk --lock take; an open-file-description lock over the
// whole file, which QEMU takes and tests; and one lock for the one disk
// behind a loop device and its backing file. A container's own image
// locking is QEMU's (nbd_image.h).
#pragma once
#include <sys/stat.h>

#include <string>

#include "platform/unique_fd.h"

namespace image {

// The whole-file lock of the image open as `fd`: exclusive where it is
// writable, shared where it is read-only (and then refused while another
// program holds any). 0 or an errno.
int lock_whole_file(int fd, bool read_only);

// "PATH: the image is in use by another program" for a lock another holds,
// else "PATH: cannot lock the image: CAUSE". Always false.
bool lock_failed(const std::string& path, int lock_error, std::string& error);

// A regular file a loop device is attached to is that device's: false with
// `error` naming the devices.
bool refuse_if_looped(const std::string& path, const struct stat& st, std::string& error);

// The backing file of the loop device open as `image_fd` (nothing to do
// for another device), locked as the device is and kept in `held`. A
// backing file that cannot be opened is left unlocked, with `notice`
// saying so; one another program holds fails with `error`.
bool lock_loop_backing(int image_fd, const std::string& path, bool image_read_only,
                       plat::UniqueFd& held, std::string& notice, std::string& error);

}  // namespace image
