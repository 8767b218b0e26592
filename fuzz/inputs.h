// What one fuzz input means, shared by the fuzz targets and the tests that
// replay the stored corpus. Each gives an empty text when every check held,
// else what went wrong.
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace zfuzz {

// Block 0 contents (the first 512 bytes) followed by choices: the master
// boot record helpers on that block, then the whole program over a disk
// carrying it: open the disk, list its table, keys chosen by the rest of
// the input (create, delete, format, ...), and leave, so the table is
// rewritten.
std::string CheckBlock0Input(std::span<const uint8_t> input);

// Key sequences through the whole program over the small machine.
std::string CheckKeysInput(std::span<const uint8_t> input);

// A layout file (text or JSON listing): refused with its place, or taken,
// printed again and read back as the same layout.
std::string CheckLayoutInput(std::span<const uint8_t> input);

// Longest key sequence taken from one input.
inline constexpr size_t kMaxFuzzKeys = 96;

}  // namespace zfuzz
