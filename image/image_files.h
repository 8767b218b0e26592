// The other files a container image has QEMU open along with it: a backing
// file (and its own, down the chain), an external data file, VMDK extents.
// What a container names is whatever was written into it, and a guest can
// write anything into its own raw disk, a container header too; so these
// are only ever opened when the user named the image's format, and named
// to the user in every case. QEMU's own answer is taken (qemu-img info),
// never a reading of the headers of our own.
#pragma once
#include <string>
#include <vector>

#include "image/image_format.h"

namespace image {

enum class FileRole { backing, data, extent };

struct NamedFile {
  FileRole role;
  std::string path;  // as QEMU opens it
};

// "backing file", "data file", "extent".
const char* role_name(FileRole role);

// "backing file base.qcow2, data file /srv/d.img".
std::string named_files_text(const std::vector<NamedFile>& files);

// The files the image at `path` in `format` (not raw) names itself, its
// backing file's own not followed; false with `error` ("PATH: cannot open
// the qcow2 image: CAUSE") when qemu-img cannot tell.
bool files_named_by(const std::string& path, ImageFormat format, std::vector<NamedFile>& out,
                    std::string& error);

// Every file the image opens with: what it names, then what its backing
// file names, and so on down the chain. A chain that comes back to a file
// of its own (the same file, whatever the name) is refused, naming the
// files ("PATH: the backing chain loops: a.qcow2 -> b.qcow2 -> a.qcow2"),
// as is one longer than kMaxChainFiles.
inline constexpr size_t kMaxChainFiles = 128;
bool files_of_chain(const std::string& path, ImageFormat format, std::vector<NamedFile>& out,
                    std::string& error);

}  // namespace image
