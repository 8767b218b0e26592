// Properties of the master boot record helpers that must hold for any block
// 0 a disk can carry: decoding, the list line, the cylinders an entry really
// occupies, and rewriting the table after deletions, creations and changes
// of the slots, as the partition editor does.
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace zfuzz {

// `input` is block 0 (its first 512 bytes; a shorter input is padded with
// zeros) followed by the choices of the slot changes to try. Gives an empty
// text when every property held, else what went wrong.
std::string CheckBootRecordHelpers(std::span<const uint8_t> input);

}  // namespace zfuzz
