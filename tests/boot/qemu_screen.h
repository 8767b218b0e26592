// Boots a disk image in QEMU (no display, no network) and reads the text
// screen back from video memory through the QEMU monitor. Every wait is
// bounded, and QEMU is killed on every path.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ztest {

struct BootResult {
  bool ok = false;     // QEMU ran and the screen could be read at least once
  std::string error;   // why not, when !ok
  bool found = false;  // one of the awaited texts showed
  std::string screen;  // the last screen read: 25 lines of 80 characters, '\n' after each
};

// The test boot sector (tests/boot/marker.asm), assembled in `dir`: it
// shows "ZURAR TEST BOOT OK DL=80" and the type of the entry that booted it.
std::vector<uint8_t> marker_sector(const std::filesystem::path& dir);

// Boots `image` (in QEMU's `format`) as the first hard disk with the BIOS geometry `cylinders` x
// 15 heads x 63 sectors, and reads the screen every 200 ms until one of
// `texts` shows on it, QEMU ends, or `limit` passes. Characters outside
// printable ASCII read as blanks.
BootResult boot_until(const std::filesystem::path& image, uint32_t cylinders,
                      const std::vector<std::string>& texts, std::chrono::milliseconds limit,
                      const std::string& format = "raw");

}  // namespace ztest
