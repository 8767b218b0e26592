// The emulated PC behind the platform: EISA slots holding adapters of the
// two families, their SCSI targets backed by disk images, and the options
// that describe them. The program never calls this: it reaches the machine
// only through the port bus, the interrupt controllers and physical memory.
#pragma once
#include <memory>
#include <span>
#include <string>

namespace machine {

class Machine {
 public:
  virtual ~Machine() = default;  // stops firmware threads, releases ports and images
};

// Builds the machine described by the machine options of the command line
// (IMAGE..., --adapter, --disk, --create, --machine). With no such options
// it builds the default machine. On bad input returns nullptr and sets
// `error` to a message for standard error.
std::unique_ptr<Machine> build_from_args(std::span<const std::string> args, std::string& error);

}  // namespace machine
