#include "platform/disk_probe.h"

#include <blkid.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "platform/fdisk_library.h"
#include "platform/whole_io.h"

namespace plat {
namespace {

struct ProbeFree {
  void operator()(blkid_probe pr) const { blkid_free_probe(pr); }
};
using Probe = std::unique_ptr<std::remove_pointer_t<blkid_probe>, ProbeFree>;

struct ContextFree {
  void operator()(fdisk_context* cxt) const { fdisk().unref_context(cxt); }
};
struct TableFree {
  void operator()(fdisk_table* tb) const { fdisk().unref_table(tb); }
};

using Block = std::array<uint8_t, kProbeBlockBytes>;

std::string value(blkid_probe pr, const char* name) {
  const char* data = nullptr;
  if (blkid_probe_lookup_value(pr, name, &data, nullptr) != 0 || data == nullptr) return {};
  return data;
}

uint64_t le32(const uint8_t* p) {
  return uint64_t{p[0]} | uint64_t{p[1]} << 8 | uint64_t{p[2]} << 16 | uint64_t{p[3]} << 24;
}
uint64_t be64(const uint8_t* p) {
  uint64_t v = 0;
  for (int k = 0; k < 8; ++k) v = v << 8 | p[k];
  return v;
}

// The DOS table's layout, as far as following its chain needs it.
constexpr size_t kEntries = 446, kEntrySize = 16, kEntryType = 4, kEntryStart = 8;
bool signed_block(const Block& b) { return b[510] == 0x55 && b[511] == 0xAA; }
bool extended_type(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }
// The start of the first extended entry of `b`, 0 when there is none.
uint64_t extended_start(const Block& b) {
  for (size_t n = 0; n < 4; ++n) {
    const uint8_t* e = b.data() + kEntries + n * kEntrySize;
    if (extended_type(e[kEntryType])) return le32(e + kEntryStart);
  }
  return 0;
}

// A DDF anchor: its signature (big-endian) and where it names the headers.
constexpr uint8_t kDdfSignature[4] = {0xDE, 0x11, 0xDE, 0x11};
constexpr size_t kDdfPrimaryLba = 96, kDdfSecondaryLba = 104;

// An NTFS boot sector: its OEM name, and the fields that place the MFT,
// whose first records libblkid reads to take the volume for NTFS.
constexpr char kNtfsOem[8] = {'N', 'T', 'F', 'S', ' ', ' ', ' ', ' '};
constexpr size_t kNtfsOemAt = 3, kNtfsSectorBytes = 11, kNtfsClusterSectors = 13, kNtfsMft = 48;
constexpr uint64_t kNtfsMftBlocks = 8;  // records 0 to 3 ($Volume) of 1 KiB

// The MFT's first block named by NTFS boot sector `b`, 0 when it names none.
uint64_t ntfs_mft_block(const Block& b) {
  if (!std::equal(std::begin(kNtfsOem), std::end(kNtfsOem), b.begin() + kNtfsOemAt)) return 0;
  const uint64_t sector = le32(b.data() + kNtfsSectorBytes) & 0xFFFF;
  const uint8_t per = b[kNtfsClusterSectors];
  // Past 128 sectors a cluster, the byte is a negative power of two.
  const uint64_t cluster =
      per <= 0x80 ? uint64_t{per} * sector : (uint64_t{1} << ((256 - per) & 63));
  if (sector == 0 || cluster == 0) return 0;
  uint64_t mft = 0;
  for (int k = 7; k >= 0; --k) mft = mft << 8 | b[kNtfsMft + k];
  if (mft > UINT64_MAX / cluster) return 0;
  return mft * cluster / kProbeBlockBytes;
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

// libfdisk's list of a DOS table's partitions: libblkid drops a logical
// partition whose EBR entry places it outside the extended partition,
// which fdisk and sfdisk still list, and whose blocks are still used.
// False when libfdisk cannot be loaded: the partitions are not known.
bool dos_partitions(int fd, std::vector<ProbePartition>& list) {
  if (std::string error; !fdisk_calls(error)) return false;
  const std::unique_ptr<fdisk_context, ContextFree> cxt{fdisk().new_context()};
  if (!cxt || fdisk().assign_device_by_fd(cxt.get(), fd, "probe", 1) != 0) return true;
  if (!fdisk().is_labeltype(cxt.get(), FDISK_DISKLABEL_DOS)) return true;
  fdisk_table* raw = nullptr;
  if (fdisk().get_partitions(cxt.get(), &raw) != 0) return true;
  const std::unique_ptr<fdisk_table, TableFree> tb{raw};
  fdisk_iter* itr = fdisk().new_iter(FDISK_ITER_FORWARD);
  fdisk_partition* pa = nullptr;
  while (itr != nullptr && fdisk().table_next_partition(tb.get(), itr, &pa) == 0) {
    if (!fdisk().partition_has_start(pa) || !fdisk().partition_has_size(pa)) continue;
    const ProbePartition p{fdisk().partition_get_start(pa), fdisk().partition_get_size(pa),
                           static_cast<uint32_t>(fdisk().partition_get_partno(pa) + 1),
                           fdisk().partition_is_nested(pa) != 0};
    // libfdisk follows a chain that loops back until its own limit, listing
    // the same logical partitions again; the chain ends where it loops.
    const auto same = [&p](const ProbePartition& q) {
      return q.logical && q.first == p.first && q.blocks == p.blocks;
    };
    if (p.logical && std::any_of(list.begin(), list.end(), same)) continue;
    list.push_back(p);
  }
  fdisk().free_iter(itr);
  return true;
}

ProbeOutcome superblocks(int fd, uint64_t disk_bytes, ProbeResult* result) {
  const Probe pr{blkid_new_probe()};
  if (!pr || blkid_probe_set_device(pr.get(), fd, 0, static_cast<blkid_loff_t>(disk_bytes)) != 0)
    return ProbeOutcome::failed;
  blkid_probe_enable_superblocks(pr.get(), 1);
  blkid_probe_set_superblocks_flags(pr.get(), BLKID_SUBLKS_TYPE | BLKID_SUBLKS_USAGE);
  blkid_probe_enable_partitions(pr.get(), 0);
  switch (blkid_do_safeprobe(pr.get())) {
    case 0:
      result->type = value(pr.get(), "TYPE");
      result->usage = value(pr.get(), "USAGE");
      return ProbeOutcome::found;
    case 1:
      return ProbeOutcome::nothing;
    case -2:
      return ProbeOutcome::several;
    default:
      return ProbeOutcome::failed;
  }
}

}  // namespace

int probe_spans(uint64_t disk_bytes, ProbeSpan spans[kMaxProbeSpans]) {
  const auto before_end = [disk_bytes](uint64_t bytes) {
    return disk_bytes < bytes ? 0 : (disk_bytes - bytes) / kProbeBlockBytes * kProbeBlockBytes;
  };
  std::array<ProbeSpan, kMaxProbeSpans> wanted = {
      {{0, kProbeHeadBytes},
       {kProbeSpots[0], kProbeSpotBytes},
       {kProbeSpots[1], kProbeSpotBytes},
       {before_end(kProbeFarTailBlocks * kProbeBlockBytes), kProbeBlockBytes},
       {before_end(kProbeTailBytes), kProbeTailBytes}}};
  std::sort(wanted.begin(), wanted.end(),
            [](const ProbeSpan& a, const ProbeSpan& b) { return a.offset < b.offset; });
  int count = 0;
  for (ProbeSpan w : wanted) {
    if (w.offset >= disk_bytes) continue;
    const uint64_t end = std::min(w.offset + w.bytes, disk_bytes);
    ProbeSpan* last = count == 0 ? nullptr : &spans[count - 1];
    if (last != nullptr && w.offset <= last->offset + last->bytes)
      last->bytes = std::max(last->bytes, end - last->offset);
    else
      spans[count++] = {w.offset, end - w.offset};
  }
  return count;
}

// A memory file holds only the pages written to it, and they are not mapped
// here: a disk of 2 TiB costs the blocks read from it, outside the
// process's resident memory.
ContentProbe::ContentProbe(uint64_t disk_bytes) : disk_bytes_(disk_bytes) {
  fd_ = UniqueFd(::memfd_create("zurar-probe", MFD_CLOEXEC));
  ok_ = fd_ && ::ftruncate(fd_.get(), static_cast<off_t>(disk_bytes)) == 0;
  if (!ok_) error_ = errno;
}

bool ContentProbe::add(uint64_t offset, std::span<const uint8_t> bytes) {
  if (offset > disk_bytes_ || bytes.size() > disk_bytes_ - offset) ok_ = false;
  if (ok_ && !pwrite_all(fd_.get(), bytes.data(), bytes.size(), offset)) {
    ok_ = false;
    error_ = errno;
  }
  if (ok_) added_.push_back({offset, bytes.size()});
  return ok_;
}

bool ContentProbe::added(uint64_t block) const {
  const uint64_t at = block * kProbeBlockBytes;
  return std::any_of(added_.begin(), added_.end(), [at](const ProbeSpan& s) {
    return at >= s.offset && at + kProbeBlockBytes <= s.offset + s.bytes;
  });
}

bool ContentProbe::read_block(uint64_t block, uint8_t* out) const {
  return pread_all(fd_.get(), out, kProbeBlockBytes, block * kProbeBlockBytes);
}

// Walks the chain as libfdisk will: each EBR's extended entry gives the
// next one, relative to the extended partition's start. The chain ends at
// a block seen before, past the disk's end or at an unsigned block; its
// signed EBRs added so far go to `chain`. Gives the next EBR not added yet,
// or 0 when the chain ends before one.
uint64_t ContentProbe::walk_ebr_chain(std::vector<uint64_t>* chain) const {
  Block b;
  const uint64_t blocks = disk_bytes_ / kProbeBlockBytes;
  if (!added(0) || !read_block(0, b.data()) || !signed_block(b)) return 0;
  const uint64_t first = extended_start(b);
  for (uint64_t ebr = first; ebr != 0 && ebr < blocks && chain->size() < kMaxFollowedBlocks;) {
    if (std::find(chain->begin(), chain->end(), ebr) != chain->end()) return 0;
    if (!added(ebr)) return ebr;
    if (!read_block(ebr, b.data()) || !signed_block(b)) return 0;
    chain->push_back(ebr);
    const uint64_t next = extended_start(b);
    ebr = next == 0 ? 0 : first + next;
  }
  return 0;
}

bool ContentProbe::wanted_ebr(uint64_t* block) const {
  std::vector<uint64_t> chain;
  const uint64_t next = walk_ebr_chain(&chain);
  if (next != 0) *block = next;
  return next != 0;
}

bool ContentProbe::wanted_ddf(uint64_t* block) const {
  Block b;
  const uint64_t blocks = disk_bytes_ / kProbeBlockBytes;
  if (blocks == 0 || !added(blocks - 1) || !read_block(blocks - 1, b.data())) return false;
  if (!std::equal(std::begin(kDdfSignature), std::end(kDdfSignature), b.begin())) return false;
  for (size_t field : {kDdfPrimaryLba, kDdfSecondaryLba}) {
    const uint64_t lba = be64(b.data() + field);
    if (lba != 0 && lba < blocks && !added(lba)) {
      *block = lba;
      return true;
    }
  }
  return false;
}

bool ContentProbe::wanted_ntfs(uint64_t* block) const {
  Block b;
  const uint64_t blocks = disk_bytes_ / kProbeBlockBytes;
  if (!added(0) || !read_block(0, b.data())) return false;
  const uint64_t mft = ntfs_mft_block(b);
  for (uint64_t k = 0; mft != 0 && k < kNtfsMftBlocks && mft + k < blocks; ++k) {
    if (!added(mft + k)) {
      *block = mft + k;
      return true;
    }
  }
  return false;
}

bool ContentProbe::wanted(uint64_t* block) const {
  return ok_ && (wanted_ebr(block) || wanted_ddf(block) || wanted_ntfs(block));
}

ProbeResult ContentProbe::run() {
  ProbeResult result;
  result.outcome = ok_ ? superblocks(fd_.get(), disk_bytes_, &result) : ProbeOutcome::failed;
  if (result.outcome == ProbeOutcome::failed) return result;
  result.table = table_type(fd_.get(), disk_bytes_);
  if (result.table == "dos") {
    if (!dos_partitions(fd_.get(), result.partitions)) result.outcome = ProbeOutcome::failed;
    walk_ebr_chain(&result.chain);
  }
  return result;
}

}  // namespace plat
