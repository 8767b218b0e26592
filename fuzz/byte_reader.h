// Reads the bytes of a fuzz input as a stream of small choices. Past the end
// every read gives 0, so any input, however short, is a complete one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace zfuzz {

class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool empty() const { return at_ >= bytes_.size(); }
  size_t left() const { return empty() ? 0 : bytes_.size() - at_; }

  uint8_t u8() { return empty() ? 0 : bytes_[at_++]; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
  uint32_t u32() { return static_cast<uint32_t>(u16()) | (static_cast<uint32_t>(u16()) << 16); }
  // A value from 0 to n - 1 (n > 0).
  uint32_t below(uint32_t n) { return n <= 256 ? u8() % n : u32() % n; }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

}  // namespace zfuzz
