// The unit of every disk image: a 512-byte block.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace image {

inline constexpr size_t kBlockSize = 512;
using Block = std::array<uint8_t, kBlockSize>;

}  // namespace image
