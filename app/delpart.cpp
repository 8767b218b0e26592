// DEL in the partition list: deletes the partition under the bar from the
// working copy after a confirmation.
#include <cstring>

#include "app/app.h"
#include "app/partition_table.h"
#include "app/screens.h"

int del_part(menu_t* menu, int pos) {
  if (!Confirm("Delete Partition ?")) return 0;

  PartitionsChanged = 1;
  const int line = menu->d1 + pos;
  const int s = PartitionPos[line];
  MyPartitions[s].OSType = kTypeEmpty;
  std::memset(&BootSector->Partition[s], 0, sizeof(PartitionEntry));
  MyPartitions[s].Created = 0;

  for (int i = line; i + 1 < menu->count; i++) {
    std::memcpy(menu->nf[i].name, menu->nf[i + 1].name, sizeof menu->nf[i].name);
    PartitionPos[i] = PartitionPos[i + 1];
  }
  menu->count--;
  return 1;
}
