// The working copy of block 0 seen as a master boot record, and its
// signature test.
#include "app/mbr.h"
#include "platform/physmem.h"

// Taken from the data segment itself rather than from `bootarea`, so that it
// does not depend on the order in which static references are bound.
struct BootSector* BootSector =
    reinterpret_cast<struct BootSector*>(plat::data_segment().data() + plat::kBootAreaOffset);

int BootSectorValid(const struct BootSector* record) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(record);
  return bytes[510] == 0x55 && bytes[511] == 0xAA;
}
