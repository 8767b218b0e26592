// INS in the partition list: the partition type menu, whose entries run the
// creation dialogs.
#include "app/app.h"
#include "app/screens.h"

int ins_part(menu_t* /*menu*/, int /*pos*/) {
  if (PartitionMenu.count == 4) {
    message("Four Partitions Already Exist", kPressEscToContinue);
    return 0;
  }
  // Set before anything exists: leaving the type menu without a creation
  // still ends the run with the restart notice, once the table is written.
  PartitionsChanged = 1;
  const int before = PartitionMenu.count;
  lightbus(&insertpart, "Select Partition Type", MENU_TITLED);
  return PartitionMenu.count > before ? 1 : 0;
}
