/*
 * Encodes and decodes the undo journal: a header with the image's path, extent records holding old
 * block contents and slot words, and an end record. The encoders build byte buffers for a writer;
 * read loads a whole journal, checks its header, then takes extents one after another through
 * read_extent until one does not check out. Both directions must agree on offsets, page rounding
 * and the order in which the checksum is taken, so a change to one needs the same change in the
 * other.
 */
#include "image/undo_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "image/file_io.h"
#include "platform/crc32.h"

namespace image::undo_file {
using plat::crc32;
namespace {

// Least significant byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02
// 01. get32 starts from the last byte to reverse it.
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
uint64_t get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// The magic takes 8 bytes, version and header size 4 each, block count and start time 8 each, pid
// and path length 4 each: 40.
constexpr size_t kHeaderFixed = 40;  // before the path
constexpr size_t kMaxPath = 65536;

bool slot_word_ok(uint64_t w) {
  // Zero is an unused word; otherwise the tag must be in the top byte and the write number must
  // not be 0.
  return w == 0 || ((w >> 56) == kUndoSlotTag && slot_number(w) != 0);
}

// The extent record at `at` of `file`, or false when there is none whole.
bool read_extent(const std::vector<uint8_t>& file, size_t at, Contents& out, size_t& size) {
  // `at` must not be past the end of the file, or the unsigned subtraction wraps; read keeps to
  // this by adding just sizes that were checked against the file.
  if (file.size() - at < kUndoPage) return false;
  const uint8_t* h = file.data() + at;
  if (get32(h) != kUndoExtentMagic) return false;
  const uint32_t count = get32(h + 4), stored = get32(h + 16), bytes = get32(h + 20);
  const uint64_t first = get64(h + 8);
  // The limit on count also keeps the flags inside the first page: 32 + 1024 bytes at most.
  if (count == 0 || count > kUndoExtentBlocks || stored > count) return false;
  // 300 blocks have 4800 bytes of slots, rounded up to 8192, so with nothing stored the record
  // must claim 4096 + 8192 = 12288 bytes.
  const size_t slots = round_to_page(count * kUndoSlotBytes);
  if (bytes != kUndoPage + slots + round_to_page(size_t{stored} * kBlockSize) ||
      file.size() - at < bytes)
    return false;
  uint8_t head[kUndoExtentHeaderBytes];
  std::memcpy(head, h, sizeof head);
  // encode takes the checksum while this field is still 0, so it is zeroed in a copy. The slots
  // are not covered: their words can change without making the record invalid.
  put32(head + 24, 0);
  const uint8_t* flags = h + kUndoExtentHeaderBytes;
  const uint8_t* data = h + kUndoPage + slots;
  uint32_t crc = crc32(head);
  crc = crc32({flags, count}, crc);
  crc = crc32({data, size_t{stored} * kBlockSize}, crc);
  if (crc != get32(h + 24)) return false;
  uint32_t next = 0;
  for (uint32_t i = 0; i < count; ++i) {
    SavedBlock b;
    b.lba = first + i;
    // Stored blocks lie packed, without gaps for the others. Flags 1, 0, 1 give the first block
    // data block 0, the second the zeros SavedBlock starts with, the third data block 1.
    if (flags[i] == 1) {
      if (next >= stored) return false;
      std::memcpy(b.old.data(), data + size_t{next++} * kBlockSize, kBlockSize);
    } else if (flags[i] != 0) {
      return false;
    }
    const uint8_t* s = h + kUndoPage + size_t{i} * kUndoSlotBytes;
    b.words[0] = get64(s);
    b.words[1] = get64(s + 8);
    // A malformed slot does not reject the record, since the old contents are still good;
    // plan_undo lists such a block as unrecorded if it differs from them.
    b.slot_valid = slot_word_ok(b.words[0]) && slot_word_ok(b.words[1]);
    out.saved.push_back(b);
  }
  size = bytes;
  return true;
}

}  // namespace

std::vector<uint8_t> encode_header(const std::string& real_path, uint64_t blocks,
                                   int64_t started_ns, uint32_t pid) {
  // The 4 extra bytes are for the checksum right after the path. A path of 20 bytes puts it at
  // offset 60, and zeros fill the rest of the 4096.
  std::vector<uint8_t> h(round_to_page(kHeaderFixed + real_path.size() + 4));
  std::memcpy(h.data(), kUndoMagic, sizeof kUndoMagic);
  put32(&h[8], kUndoVersion);
  put32(&h[12], static_cast<uint32_t>(h.size()));
  put64(&h[16], blocks);
  put64(&h[24], static_cast<uint64_t>(started_ns));
  put32(&h[32], pid);
  put32(&h[36], static_cast<uint32_t>(real_path.size()));
  std::memcpy(&h[kHeaderFixed], real_path.data(), real_path.size());
  const size_t n = kHeaderFixed + real_path.size();
  put32(&h[n], crc32({h.data(), n}));
  return h;
}

std::vector<uint8_t> encode_end() {
  std::vector<uint8_t> e(8);
  put32(e.data(), kUndoEndMagic);
  put32(e.data() + 4, crc32({e.data(), 4}));
  return e;
}

ExtentImage::ExtentImage(uint64_t first, uint32_t count)
    : first_(first), count_(count), flags_(count, 0), slots_(size_t{count} * 2, 0) {}

// Call it once at most for a block: encode counts the stored blocks by the size of data_, not by
// the flags.
void ExtentImage::store(uint32_t index, const uint8_t* old_contents) {
  flags_[index] = 1;
  // Blocks are stored in block order: callers store them in that order.
  data_.insert(data_.end(), old_contents, old_contents + kBlockSize);
}

void ExtentImage::set_slot(uint32_t index, uint64_t word0, uint64_t word1) {
  slots_[2 * size_t{index}] = word0;
  slots_[2 * size_t{index} + 1] = word1;
}

size_t ExtentImage::slot_bytes() const { return round_to_page(count_ * kUndoSlotBytes); }

std::vector<uint8_t> ExtentImage::encode() const {
  const size_t stored = data_.size() / kBlockSize;
  std::vector<uint8_t> r(kUndoPage + slot_bytes() + round_to_page(data_.size()));
  uint8_t* h = r.data();
  put32(h, kUndoExtentMagic);
  put32(h + 4, count_);
  put64(h + 8, first_);
  put32(h + 16, static_cast<uint32_t>(stored));
  put32(h + 20, static_cast<uint32_t>(r.size()));
  // An empty vector's data() may be null, which memcpy must never get.
  if (count_ != 0) std::memcpy(h + kUndoExtentHeaderBytes, flags_.data(), count_);
  uint8_t* s = h + kUndoPage;
  for (size_t i = 0; i < slots_.size(); ++i) put64(s + 8 * i, slots_[i]);
  if (!data_.empty()) std::memcpy(s + slot_bytes(), data_.data(), data_.size());
  // Must come before the checksum is put at h + 24, which is still 0 here.
  uint32_t crc = crc32({h, kUndoExtentHeaderBytes});
  crc = crc32({flags_.data(), flags_.size()}, crc);
  crc = crc32({data_.data(), data_.size()}, crc);
  put32(h + 24, crc);
  return r;
}

std::optional<Contents> read(const std::string& path, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": cannot open the undo journal: " + std::strerror(errno);
    return std::nullopt;
  }
  std::vector<uint8_t> file;
  off_t size = ::lseek(fd, 0, SEEK_END);
  bool ok = size >= 0;
  if (ok) {
    file.resize(static_cast<size_t>(size));
    ok = pread_all(fd, file.data(), file.size(), 0);
  }
  ::close(fd);
  if (!ok) {
    error = path + ": cannot read the undo journal: " + std::strerror(errno);
    return std::nullopt;
  }
  // Set ahead for the plain returns below, and cleared once the header has passed.
  error = path + ": not an undo journal of this program, or damaged";
  if (file.size() < kHeaderFixed + 4 ||
      std::memcmp(file.data(), kUndoMagic, sizeof kUndoMagic) != 0)
    return std::nullopt;
  if (get32(&file[8]) != kUndoVersion) {
    error = path + ": an undo journal of another version of this program";
    return std::nullopt;
  }
  const size_t header = get32(&file[12]), len = get32(&file[36]);
  // The length is limited before it is used as an offset, and a file that holds the whole header
  // also holds the checksum after the path.
  if (len > kMaxPath || header != round_to_page(kHeaderFixed + len + 4) || file.size() < header)
    return std::nullopt;
  if (crc32({file.data(), kHeaderFixed + len}) != get32(&file[kHeaderFixed + len]))
    return std::nullopt;
  Contents c;
  c.blocks = get64(&file[16]);
  c.started_ns = static_cast<int64_t>(get64(&file[24]));
  c.pid = get32(&file[32]);
  c.real_path.assign(reinterpret_cast<const char*>(&file[kHeaderFixed]), len);
  error.clear();

  size_t at = header;
  for (;;) {
    size_t rec = 0;
    if (read_extent(file, at, c, rec)) {
      at += rec;
      continue;
    }
    const std::vector<uint8_t> end = encode_end();
    // The end record counts only directly after the last whole extent. Without it plan_undo also
    // compares blocks that have no slot words, as the run may have stopped midway.
    c.ended = file.size() - at >= end.size() && std::memcmp(&file[at], end.data(), end.size()) == 0;
    break;
  }
  // Extents are in the order the run first wrote into them.
  std::sort(c.saved.begin(), c.saved.end(),
            [](const SavedBlock& a, const SavedBlock& b) { return a.lba < b.lba; });
  return c;
}

}  // namespace image::undo_file
