#include "platform/disk_probe.h"

#include <blkid.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>

namespace plat {
namespace {

struct ProbeFree {
  void operator()(blkid_probe pr) const { blkid_free_probe(pr); }
};
using Probe = std::unique_ptr<std::remove_pointer_t<blkid_probe>, ProbeFree>;

std::string value(blkid_probe pr, const char* name) {
  const char* data = nullptr;
  if (blkid_probe_lookup_value(pr, name, &data, nullptr) != 0 || data == nullptr) return {};
  return data;
}

// The partition table libblkid sees, probed apart from the superblocks so
// that a table never turns a single signature into "several".
std::string table_type(int fd, uint64_t disk_bytes) {
  const Probe pr{blkid_new_probe()};
  if (!pr || blkid_probe_set_device(pr.get(), fd, 0, static_cast<blkid_loff_t>(disk_bytes)) != 0)
    return {};
  blkid_probe_enable_superblocks(pr.get(), 0);
  blkid_probe_enable_partitions(pr.get(), 1);
  if (blkid_do_safeprobe(pr.get()) != 0) return {};
  return value(pr.get(), "PTTYPE");
}

}  // namespace

// A memory file holds only the pages written to it, and they are not mapped
// here: a disk of 2 TiB costs the two mebibytes read from it, outside the
// process's resident memory.
ContentProbe::ContentProbe(uint64_t disk_bytes) : disk_bytes_(disk_bytes) {
  fd_ = ::memfd_create("zurar-probe", MFD_CLOEXEC);
  ok_ = fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(disk_bytes)) == 0;
}

ContentProbe::~ContentProbe() {
  if (fd_ >= 0) ::close(fd_);
}

bool ContentProbe::add(uint64_t offset, std::span<const uint8_t> bytes) {
  if (offset > disk_bytes_ || bytes.size() > disk_bytes_ - offset) ok_ = false;
  for (size_t done = 0; ok_ && done < bytes.size();) {
    const ssize_t n =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n <= 0) ok_ = false;
    if (n > 0) done += static_cast<size_t>(n);
  }
  return ok_;
}

ProbeResult ContentProbe::run() {
  ProbeResult result;
  result.outcome = ProbeOutcome::failed;
  if (!ok_) return result;
  const Probe pr{blkid_new_probe()};
  if (!pr || blkid_probe_set_device(pr.get(), fd_, 0, static_cast<blkid_loff_t>(disk_bytes_)) != 0)
    return result;
  blkid_probe_enable_superblocks(pr.get(), 1);
  blkid_probe_set_superblocks_flags(pr.get(), BLKID_SUBLKS_TYPE | BLKID_SUBLKS_USAGE);
  // Partition tables are the program's own business (block 0 and the GPT
  // are read by it); only what occupies the whole disk is asked for here.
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
  if (result.outcome != ProbeOutcome::failed) result.table = table_type(fd_, disk_bytes_);
  return result;
}

}  // namespace plat
