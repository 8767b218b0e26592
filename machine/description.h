// The machine description: what the machine options of the command line
// (and of --machine files) say, checked and completed with defaults, before
// anything is built.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/image_format.h"
#include "machine/adapter.h"
#include "machine/disk_faults.h"
#include "machine/option_values.h"
#include "machine/options.h"

namespace machine {

struct DiskDescription {
  int target = 0;
  std::string path;
  std::string vendor;                        // empty: the default
  std::string product;                       // empty: the default
  std::optional<uint64_t> create_bytes;      // size of a missing image; else the machine's --create
  std::optional<image::ImageFormat> format;  // format=; else the machine's --format; else found
  std::vector<DiskFault> faults;
  std::string origin;  // where it was given, for messages ("--disk 1:0:a.img")
};

struct AdapterDescription {
  AdapterConfig config;
  std::vector<DiskDescription> disks;
  std::string origin;
};

struct MachineDescription {
  std::vector<AdapterDescription> adapters;  // in slot order
  std::optional<uint64_t> create_bytes;
  std::optional<image::ImageFormat> format;  // --format: of every disk without format=
};

// Default interrupt lines, handed out in this order to adapters without
// irq=, skipping lines given explicitly; the default base ports of the 350
// family start at kDefault350Base and go up by 8.
inline constexpr int kDefaultLines[] = {11, 10, 12, 15, 9, 14};
inline constexpr uint16_t kDefault350Base = 0x330;
inline constexpr uint64_t kDefault480DiskBytes = uint64_t{1} << 30;
inline constexpr uint64_t kDefault350DiskBytes = uint64_t{2} << 30;

// Checks the machine options value by value, in the order given, and
// completes them into a description (defaults filled). false with `error`
// set to the first fault. `is_default` is set when no machine was described
// (the default machine applies).
bool describe_machine(const MachineOptions& options, MachineDescription& out, bool& is_default,
                      std::string& error);

// The default machine with its images in `folder`.
MachineDescription default_machine_description(const std::string& folder);

}  // namespace machine
