// The figures of a disk's "Logical Disk Info" window that the listing
// prints as well.
#pragma once
#include <cstdint>

// Capacity in megabytes of a disk of `blocks` blocks, as the window and the
// listing print it ("%.2f"). Double precision holds every block count up to
// 2^53 exactly, and dividing by 2048 is exact, so the two decimals agree
// with the block count for the largest disks too (single precision would
// round a 2 TiB disk's blocks to 24 bits).
double DiskMegabytes(uint64_t blocks);
