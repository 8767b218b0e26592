// The locks that keep two programs off one disk image: flock, which zurar,
// flock(1) and sfdisk --lock take; an open-file-description lock over the
// whole file, which QEMU takes and tests; and one lock for the one disk
// under several names: a loop device and its backing file (down a chain
// of loop devices), a container and the files it writes into. A
// container's own image locking is QEMU's (nbd_image.h).
#pragma once
#include <sys/stat.h>

#include <string>
#include <vector>

#include "image/image_files.h"
#include "platform/unique_fd.h"

namespace image {

// The whole-file lock of the image open as `fd`: exclusive where it is
// writable, shared where it is read-only (and then refused while another
// program holds any). 0 or an errno.
int lock_whole_file(int fd, bool read_only);

// "PATH: the image is in use by another program" for a lock another holds,
// else "PATH: cannot lock the image: CAUSE". Always false.
bool lock_failed(const std::string& path, int lock_error, std::string& error);

// A file (or block device) a loop device is attached to is that device's:
// false with `error` naming the devices.
bool refuse_if_looped(const std::string& path, const struct stat& st, std::string& error);

// The files a container writes into (a data file, extents) with a loop
// device attached: false with `error` naming the first.
bool refuse_looped_files(const std::string& path, const std::vector<NamedFile>& files,
                         std::string& error);

// The backing file of the loop device open as `image_fd` (nothing to do for
// another device), and its own down a chain of loop devices, each locked as
// the device is and kept in `locks`. A backing file that cannot be opened
// is left unlocked with a notice added to `notices`; one another program
// holds, or one a second loop device shows, fails with `error`.
bool lock_loop_backing(int image_fd, const std::string& path, bool image_read_only,
                       std::vector<plat::UniqueFd>& locks, std::vector<std::string>& notices,
                       std::string& error);

// The flock of the image taken on the files a container writes into too
// (QEMU takes only OFD locks there), kept in `locks`.
bool lock_written_files(const std::string& path, const std::vector<NamedFile>& files,
                        bool read_only, std::vector<plat::UniqueFd>& locks, std::string& error);

}  // namespace image
