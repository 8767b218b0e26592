// Whole-disk content as the system's block-device libraries see it:
// libblkid's file systems, encrypted volumes, volume-manager and RAID
// members, swap and partition tables of every kind, and libfdisk's list of
// a DOS table's partitions (every logical partition of its EBR chain, as
// fdisk and sfdisk list them). The caller hands over the blocks a probe
// needs, read its own way (the program reads them through its adapter);
// they are laid out at their offsets in a sparse memory file of the disk's
// size, and the libraries probe that file as they would probe the disk.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace plat {

inline constexpr uint64_t kProbeBlockBytes = 512;

// A run of bytes of the disk that a probe reads.
struct ProbeSpan {
  uint64_t offset;
  uint64_t bytes;
};

// Where libblkid's probers look on a disk that holds no signature (its
// reads traced on an empty disk): the first mebibyte, and 4 KiB at 1, 2
// and 4 MiB (UDF's anchor with 4 KiB blocks and VMFS lie at 1 and 2 MiB);
// the last mebibyte (ZFS's labels, RAID superblocks, DRBD's and DDF's
// metadata), and one block 3,087 blocks before the end (the farthest of a
// RAID firmware's places). Spans past the end of a small disk are cut to
// it, and spans that overlap are given as one.
inline constexpr uint64_t kProbeHeadBytes = 1024 * 1024 + 4096;
inline constexpr uint64_t kProbeSpotBytes = 4096;
inline constexpr uint64_t kProbeSpots[2] = {2 * 1024 * 1024, 4 * 1024 * 1024};
inline constexpr uint64_t kProbeTailBytes = 1024 * 1024;
inline constexpr uint64_t kProbeFarTailBlocks = 3087;
inline constexpr int kMaxProbeSpans = 5;

// The spans of a disk of `disk_bytes` bytes, in order; gives their count.
int probe_spans(uint64_t disk_bytes, ProbeSpan spans[kMaxProbeSpans]);

// Further blocks the libraries follow pointers to (each EBR of a DOS
// chain, a DDF anchor's headers, NTFS's MFT) are asked for one at a time
// (ContentProbe::wanted); a chain is followed this far at most.
inline constexpr int kMaxFollowedBlocks = 256;

enum class ProbeOutcome {
  nothing,  // no signature libblkid knows
  found,    // exactly one: type and usage say which
  several,  // signatures that contradict each other; type names none
  failed,   // the probe could not run (no memory file, libblkid error)
};

// A partition of a DOS table, in blocks.
struct ProbePartition {
  uint64_t first;
  uint64_t blocks;
  uint32_t number;  // 1 to 4 primary, 5 on logical
  bool logical;
};

struct ProbeResult {
  ProbeOutcome outcome = ProbeOutcome::nothing;
  std::string type;   // libblkid's TYPE: "ext4", "crypto_LUKS", "LVM2_member", ...
  std::string usage;  // libblkid's USAGE: "filesystem", "crypto", "raid", "other"
  // libblkid's PTTYPE ("dos", "gpt", "sun", "sgi", "atari", ...), or empty
  // when it sees no partition table: it does not take the boot sector of a
  // whole-disk FAT or NTFS for an MBR, although that sector carries the same
  // signature.
  std::string table;
  // For a "dos" table: every partition libfdisk lists (a logical partition
  // once, where a chain that loops lists it again and again), and the
  // blocks of its EBR chain, wherever they lie: each holds a link of the
  // table.
  std::vector<ProbePartition> partitions;
  std::vector<uint64_t> chain;
};

// One probe of one disk of `disk_bytes` bytes: the blocks read from it are
// added as they come (they go straight into the memory file, which holds
// only what was written), the rest reads as zeros; run() asks the
// libraries.
class ContentProbe {
 public:
  explicit ContentProbe(uint64_t disk_bytes);
  ContentProbe(const ContentProbe&) = delete;
  ContentProbe& operator=(const ContentProbe&) = delete;

  // Bytes read from the disk at `offset`; false (and the probe fails) when
  // they do not fit the disk or the memory file refuses them.
  bool add(uint64_t offset, std::span<const uint8_t> bytes);
  // The next block the libraries will read that was not added yet: the
  // next EBR of a DOS chain (a chain that loops or leaves the disk ends
  // there), a header a DDF anchor in the last block names, or the first
  // MFT records an NTFS boot sector names. False when there is none.
  bool wanted(uint64_t* block) const;
  // Looks for whole-disk signatures and partition tables in what was added.
  ProbeResult run();
  // Why the memory file refused the disk's bytes (an errno value: EFBIG
  // under a file-size limit below the disk's size, ENOMEM, ...), or 0.
  int error() const { return error_; }

 private:
  bool added(uint64_t block) const;
  bool read_block(uint64_t block, uint8_t* out) const;
  uint64_t walk_ebr_chain(std::vector<uint64_t>* chain) const;
  bool wanted_ebr(uint64_t* block) const;
  bool wanted_ddf(uint64_t* block) const;
  bool wanted_ntfs(uint64_t* block) const;

  uint64_t disk_bytes_;
  UniqueFd fd_;  // the memory file
  bool ok_ = false;
  int error_ = 0;
  std::vector<ProbeSpan> added_;  // what was added, in bytes
};

}  // namespace plat
