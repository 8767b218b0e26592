// Disk selection: the action of the adapter menu. Opens the adapter, finds
// and measures its disks, runs the disk menu and closes the adapter again.
#include <cstdio>

#include "app/app.h"
#include "app/screens.h"
#include "controller/controller.h"

// The adapter stopped answering: it gets no more commands in this run.
static void adapterlost(int pos) {
  char title[40];
  std::snprintf(title, sizeof title, "Controller #%d Not Responding", pos);
  message(title, " Taken Out Of Use. Press ESC ");
}

int SelectDisk(menu_t* /*menu*/, int pos) {
  CurrentController = static_cast<uint8_t>(pos);
  ControllerInfo& ctl = Controllers[CurrentController];

  if (AdapterOutOfUse(CurrentController)) {
    adapterlost(pos);
    return 0;
  }
  wait();
  // A restart asked for by an adapter is kept whatever later adapters say.
  if (SetOS(CurrentController)) editingdone = 1;
  LocateDisks(static_cast<unsigned>(pos));

  int k = 0;
  for (int t = 0; t <= 6; t++) {
    if (ctl.DeviceType[t] != 0) continue;
    std::snprintf(DisksMenu.nf[k].name, sizeof DisksMenu.nf[k].name,
                  "\xB3"
                  "HA #%1d - Target %1d  \xB3  %-s",
                  pos, t, ctl.DeviceName[t]);
    ctl.DeviceCyl[t] = static_cast<uint32_t>(
        ReadDiskCapacity(static_cast<unsigned char>(pos), static_cast<unsigned char>(t)));
    ctl.DeviceBlocks[t] = uint64_t{ctl.DeviceCyl[t]} * ctl.Spt * ctl.Heads;
    k++;
  }

  DisksMenu.count = static_cast<int16_t>(k);
  DisksMenu.d2 = static_cast<int16_t>(k);
  DisksMenu.r2 = static_cast<int16_t>(DisksMenu.r1 + k + 3);
  if (k == 1 && NumberOfControllers > 1) DisksMenu.r2++;

  waitover();

  if (AdapterOutOfUse(CurrentController)) {
    // Lost during the scan: what was found is not worth a menu.
  } else if (k != 0) {
    lightbus(&DisksMenu, " Select SCSI Device For Partition ", MENU_TITLED);
  } else {
    ErrorExit(ERROR_NO_DISK);
  }

  RestoreOS(CurrentController);
  if (AdapterOutOfUse(CurrentController)) adapterlost(pos);
  return 0;
}
