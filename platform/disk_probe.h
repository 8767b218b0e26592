// Whole-disk content as the system's block-device library (libblkid)
// recognises it: file systems, encrypted volumes, volume-manager and RAID
// members, swap. The caller hands over the blocks a probe needs, read its
// own way (the program reads them through its adapter); they are laid out
// at their offsets in a sparse memory file of the disk's size, and libblkid
// probes that file as it would probe the disk itself.
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace plat {

// Bytes at the start and near the end of a disk that together hold every
// whole-disk signature libblkid looks for: superblocks near the start, and
// RAID superblocks kept in the last 64 KiB or so.
inline constexpr uint64_t kProbeHeadBytes = 1024 * 1024;
inline constexpr uint64_t kProbeTailBytes = 1024 * 1024;

enum class ProbeOutcome {
  nothing,  // no signature libblkid knows
  found,    // exactly one: type and usage say which
  several,  // signatures that contradict each other; type names none
  failed,   // the probe could not run (no memory file, libblkid error)
};

struct ProbeResult {
  ProbeOutcome outcome = ProbeOutcome::nothing;
  std::string type;   // libblkid's TYPE: "ext4", "crypto_LUKS", "LVM2_member", ...
  std::string usage;  // libblkid's USAGE: "filesystem", "crypto", "raid", "other"
  // libblkid's PTTYPE ("dos", "gpt", ...), or empty when it sees no partition
  // table: it does not take the boot sector of a whole-disk FAT or NTFS for
  // an MBR, although that sector carries the same signature.
  std::string table;
};

// One probe of one disk of `disk_bytes` bytes: the blocks read from it are
// added as they come (they go straight into the memory file, which holds
// only what was written), the rest reads as zeros; run() asks libblkid.
class ContentProbe {
 public:
  explicit ContentProbe(uint64_t disk_bytes);
  ~ContentProbe();
  ContentProbe(const ContentProbe&) = delete;
  ContentProbe& operator=(const ContentProbe&) = delete;

  // Bytes read from the disk at `offset`; false (and the probe fails) when
  // they do not fit the disk or the memory file refuses them.
  bool add(uint64_t offset, std::span<const uint8_t> bytes);
  // Looks for a whole-disk signature in what was added.
  ProbeResult run();

 private:
  uint64_t disk_bytes_;
  int fd_ = -1;
  bool ok_ = false;
};

}  // namespace plat
