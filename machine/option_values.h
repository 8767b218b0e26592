// The values inside the machine options, apart from what they mean: sizes
// ("512M"), comma and colon lists, printable texts, paths relative to a
// machine file's folder.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

// "512M", "2G", "1T", "4096", "100KiB": a size in bytes that is a whole
// number of 512-byte blocks, from one block to 2^32 blocks.
std::optional<uint64_t> parse_size(std::string_view text);

// The parts of `s` between each `sep` (one part when there is none).
std::vector<std::string_view> split(std::string_view s, char sep);

// Every character a printable ASCII one (0x20 to 0x7E).
bool printable_ascii(std::string_view s);

// `path` taken from `dir` (which ends in '/'), unless it is absolute or
// `dir` is empty.
std::string relative_to(const std::string& dir, std::string_view path);

// "0x1F".
std::string hex(unsigned v);

}  // namespace machine
