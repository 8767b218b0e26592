// The disk of a formatter test: the machine with one VEXA 480 adapter in
// slot 1 and a disk at target 0, and the program's side of it: every layer
// as loaded, the adapter found and opened as the disk menu opens it, and
// the disk made the current one.
#pragma once
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "app/app.h"
#include "controller/controller.h"
#include "image/disk_image.h"
#include "platform/video.h"
#include "support/machine_fixture.h"
#include "support/own_extent.h"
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

// The machine of a formatter test with its one disk of `cylinders`; the
// program's side is opened by open(), once the test has set the faults
// and latencies the program is to meet.
class FormatDisk : public TestMachine {
 public:
  explicit FormatDisk(uint32_t cylinders, DiskOptions options = {}) {
    add_adapter(kSlot, machine::Family::v480);
    add_disk(kSlot, 0, uint64_t{cylinders} * kCylinderBlocks, options);
  }
  ~FormatDisk() { close(); }
  void open() { program_.emplace(); }
  void close() { program_.reset(); }

 private:
  std::optional<ProgramDisk> program_;
};

inline std::vector<uint32_t> Addresses(const std::vector<ztest::BlockWrite>& writes) {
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
