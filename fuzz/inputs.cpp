#include "fuzz/inputs.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "fuzz/block0_check.h"
#include "fuzz/program_run.h"
#include "image/image_format.h"
#include "machine/scsi_target.h"

namespace zfuzz {

namespace {

// A block 0 that begins as a container format's header (qcow2, VMDK, VDI,
// a dynamic VHD's footer copy) makes the disk a container image, which the
// machine serves through QEMU or refuses; the program is fuzzed on raw
// disks, so such an input is passed over.
bool MakesAContainer(const DiskSpec& disk) {
  const int fd = ::memfd_create("zurar-fuzz-block0", MFD_CLOEXEC);
  if (fd < 0) return false;
  const uint64_t bytes = disk.blocks * machine::kBlockSize;
  image::ImageFormat format = image::ImageFormat::raw;
  const bool read = ::ftruncate(fd, static_cast<off_t>(bytes)) == 0 &&
                    ::pwrite(fd, disk.block0.data(), disk.block0.size(), 0) == 512 &&
                    image::detect_format(fd, bytes, format);
  ::close(fd);
  return read && format != image::ImageFormat::raw;
}

}  // namespace

std::string CheckBlock0Input(std::span<const uint8_t> input) {
  std::string failure = CheckBootRecordHelpers(input);
  if (!failure.empty()) return "helpers: " + failure;

  // The disk at slot 1, target 2 of the small machine carries the block.
  MachineSpec spec = SmallMachine();
  DiskSpec& disk = spec.disks[1];
  disk.block0.fill(0);
  std::memcpy(disk.block0.data(), input.data(), std::min<size_t>(input.size(), 512));
  if (MakesAContainer(disk)) return "";
  // Adapter menu: Enter; disk menu: Down to the second disk, Enter; then the
  // chosen keys; then Esc out of every level (the table is written when the
  // partition list is left).
  std::vector<uint8_t> codes = {13, 0, 0x50, 13};
  std::vector<uint8_t> chosen = KeysFromBytes(
      input.size() > 512 ? input.subspan(512) : std::span<const uint8_t>{}, kMaxFuzzKeys);
  codes.insert(codes.end(), chosen.begin(), chosen.end());
  for (int i = 0; i < 6; ++i) codes.push_back(27);
  failure = RunAndCheck(spec, codes);
  if (!failure.empty()) return "program: " + failure;
  return "";
}

std::string CheckKeysInput(std::span<const uint8_t> input) {
  return RunAndCheck(SmallMachine(), KeysFromBytes(input, kMaxFuzzKeys));
}

}  // namespace zfuzz
