// CRC-32 (the polynomial of zlib, PNG and Ethernet: reflected 0xEDB88320,
// initial value and final XOR 0xFFFFFFFF), so that a checksum written here
// can be checked with any common tool.
#pragma once
#include <cstdint>
#include <span>

namespace plat {

// The checksum of `bytes`; `crc` continues an earlier checksum (0 starts one).
uint32_t crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);

}  // namespace plat
