// The working copy of block 0 seen as a master boot record, and its
// signature test.
#include "app/app.h"
#include "app/mbr.h"

// Through bootarea_storage() rather than `bootarea`, which may not be bound
// yet when this unit is initialised.
struct BootSector* BootSector = reinterpret_cast<struct BootSector*>(bootarea_storage());

int BootSectorValid(const struct BootSector* record) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(record);
  return bytes[510] == 0x55 && bytes[511] == 0xAA;
}
