#include "platform/disk_probe.h"

#include <blkid.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>

namespace plat {
namespace {

// The memory file, closed with the probe's end.
struct FdCloser {
  int fd;
  explicit FdCloser(int f) : fd(f) {}
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

struct ProbeFree {
  void operator()(blkid_probe pr) const { blkid_free_probe(pr); }
};
using Probe = std::unique_ptr<std::remove_pointer_t<blkid_probe>, ProbeFree>;

bool write_all(int fd, const ProbeExtent& e) {
  size_t done = 0;
  while (done < e.bytes.size()) {
    const ssize_t n = ::pwrite(fd, e.bytes.data() + done, e.bytes.size() - done,
                               static_cast<off_t>(e.offset + done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string value(blkid_probe pr, const char* name) {
  const char* data = nullptr;
  if (blkid_probe_lookup_value(pr, name, &data, nullptr) != 0 || data == nullptr) return {};
  return data;
}

}  // namespace

ProbeResult probe_disk_content(uint64_t disk_bytes, std::span<const ProbeExtent> extents) {
  ProbeResult result;
  result.outcome = ProbeOutcome::failed;
  // A memory file holds only the pages written to it: a disk of 2 TiB costs
  // the two mebibytes read from it.
  const FdCloser file{::memfd_create("zurar-probe", MFD_CLOEXEC)};
  if (file.fd < 0 || ::ftruncate(file.fd, static_cast<off_t>(disk_bytes)) != 0) return result;
  for (const ProbeExtent& e : extents)
    if (e.offset + e.bytes.size() > disk_bytes || !write_all(file.fd, e)) return result;

  const Probe pr{blkid_new_probe()};
  if (!pr ||
      blkid_probe_set_device(pr.get(), file.fd, 0, static_cast<blkid_loff_t>(disk_bytes)) != 0)
    return result;
  blkid_probe_enable_superblocks(pr.get(), 1);
  blkid_probe_set_superblocks_flags(pr.get(), BLKID_SUBLKS_TYPE | BLKID_SUBLKS_USAGE);
  // Partition tables are the program's own business (block 0 and the GPT
  // are read by it); only what occupies the whole disk is asked for.
  blkid_probe_enable_partitions(pr.get(), 0);

  switch (blkid_do_safeprobe(pr.get())) {
    case 0:
      result.outcome = ProbeOutcome::found;
      result.type = value(pr.get(), "TYPE");
      result.usage = value(pr.get(), "USAGE");
      break;
    case 1:
      result.outcome = ProbeOutcome::nothing;
      break;
    case -2:
      result.outcome = ProbeOutcome::several;
      break;
    default:
      break;
  }
  return result;
}

}  // namespace plat
