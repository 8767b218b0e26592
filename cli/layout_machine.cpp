#include "cli/layout_machine.h"

namespace cli {

machine::MachineOptions layout_machine_options(const std::string& image, bool is480,
                                               const machine::MachineOptions& given) {
  using machine::MachineOption;
  machine::MachineOptions options;
  // A 480 adapter is what an image alone gets; the 350 family is asked for
  // with the same options a user would give.
  if (is480) {
    options.given.push_back({MachineOption::Kind::image, image, image, "", ""});
  } else {
    options.given.push_back({MachineOption::Kind::adapter, "1:350", image, "", ""});
    options.given.push_back({MachineOption::Kind::disk, "1:0:" + image, image, "", ""});
  }
  for (const MachineOption& o : given.given)
    if (o.kind == MachineOption::Kind::format) options.given.push_back(o);
  return options;
}

}  // namespace cli
