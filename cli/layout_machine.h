// The machine of --dump and of each image of --apply: the image alone, the
// disk on target 0 of one primary adapter of the family in slot 1, in the
// format `given` names (its --format, the one machine option these modes
// take), if it names one.
#pragma once
#include <string>

#include "machine/options.h"

namespace cli {

machine::MachineOptions layout_machine_options(const std::string& image, bool is480,
                                               const machine::MachineOptions& given);

}  // namespace cli
