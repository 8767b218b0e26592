// Placeholder until the emulated machine lands: an empty machine (no
// adapters in any slot). Replaced by the real builder.
#include "machine/machine.h"

namespace machine {
std::unique_ptr<Machine> build_from_args(std::span<const std::string>, std::string&) {
  return std::make_unique<Machine>();
}
}  // namespace machine
