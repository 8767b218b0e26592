// The program's side of a disk for formatter tests: every layer as loaded,
// the adapter in slot 1 found and opened as the disk menu opens it, and the
// disk on the given target made the current one.
#pragma once
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "app/app.h"
#include "controller/controller.h"
#include "machine/disk_image.h"
#include "platform/video.h"
#include "support/machine_fixture.h"
#include "ui/ui.h"

namespace ztest {

inline constexpr int kSlot = 1;

class ProgramDisk {
 public:
  explicit ProgramDisk(int target = 0) {
    plat::video_power_on(false);
    ui_reset_state();
    controller_reset_state();
    app_reset_state();
    GetControllersInfo();
    SetOS(0);
    CurrentController = 0;
    CurrentDisk = static_cast<uint8_t>(target);
  }
  ~ProgramDisk() { RestoreOS(0); }
  ProgramDisk(const ProgramDisk&) = delete;
  ProgramDisk& operator=(const ProgramDisk&) = delete;
};

inline std::vector<uint32_t> Addresses(const std::vector<machine::BlockWrite>& writes) {
  std::vector<uint32_t> out;
  for (const auto& w : writes) out.push_back(static_cast<uint32_t>(w.lba));
  return out;
}

inline uint16_t Le16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
inline uint32_t Le32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
         uint32_t{b[at + 3]} << 24;
}

}  // namespace ztest
