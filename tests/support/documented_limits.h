// The figures the README and the manual page promise, written here as they
// read there rather than taken from the program's own constants: a limit
// the program gets wrong then fails the tests that hold it to them, from
// above and from below.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace ztest::documented {

// "When an adapter does not answer": a command not picked up within a
// second fails; one picked up but not ended after 3 seconds may still be
// running and is waited for up to 6 seconds more.
inline constexpr std::chrono::milliseconds kPickUp{1000};
inline constexpr std::chrono::milliseconds kCompletion{3000};
inline constexpr std::chrono::milliseconds kLateCompletion{6000};

// "In a terminal": a lone Esc waits 75 ms for the rest of a sequence, 320
// ms in the partition list, where Esc writes the table.
inline constexpr std::chrono::milliseconds kEscapeWait{75};
inline constexpr std::chrono::milliseconds kSureEscapeWait{320};
// A rest that comes more than half a second after its Esc counts as typed
// keys.
inline constexpr std::chrono::milliseconds kLateTail{500};

// "Undo": the last 10 runs of each image are kept.
inline constexpr size_t kUndoRunsKept = 10;

// "The disk menu": an image's name as a product name is at most 15
// characters.
inline constexpr size_t kProductNameChars = 15;

// "Image formats": writes to qemu-nbd go in batches of up to 256 blocks.
inline constexpr uint64_t kNbdBatchBlocks = 256;

}  // namespace ztest::documented
