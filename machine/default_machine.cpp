// The machine a run without any machine option gets: one adapter of each
// family, each with one disk whose image is made on first use.
#include "machine/description.h"

namespace machine {
namespace {

struct DefaultAdapter {
  int slot;
  Family family;
  bool primary;
  int irq;
  uint16_t base_port;  // 0: none claimed
  const char* image;   // in the default machine's folder
  uint64_t image_bytes;
};

constexpr DefaultAdapter kDefaultMachine[] = {
    {1, Family::v480, true, kDefaultLines[0], 0, "slot1-target0.img", kDefault480DiskBytes},
    {2, Family::v350, false, kDefaultLines[1], kDefault350Base, "slot2-target0.img",
     kDefault350DiskBytes},
};

}  // namespace

MachineDescription default_machine_description(const std::string& folder) {
  MachineDescription m;
  for (const DefaultAdapter& row : kDefaultMachine) {
    const std::string slot = std::to_string(row.slot);
    AdapterDescription a;
    a.config.slot = row.slot;
    a.config.family = row.family;
    a.config.primary = row.primary;
    a.config.irq = row.irq;
    a.config.base_port = row.base_port;
    a.origin = "the default machine's adapter in slot " + slot;
    DiskDescription d;
    d.target = 0;
    d.path = folder + "/" + row.image;
    d.create_bytes = row.image_bytes;
    d.origin = "the default machine's disk in slot " + slot;
    a.disks.push_back(d);
    m.adapters.push_back(a);
  }
  return m;
}

}  // namespace machine
