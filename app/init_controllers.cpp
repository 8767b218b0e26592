// Opening the program's adapter menu: the adapters discovery found, each
// listed by family, role and slot; with none, the one fatal error.
#include <cstdio>

#include "app/app.h"
#include "app/screens.h"
#include "platform/process.h"

int InitControllers() {
  GetControllersInfo();
  if (NumberOfControllers == 0) {
    ErrorExit(ERROR_NO_ADAPTER);
    plat::end_program(plat::kStatusNormal);  // the fatal error never returns
  }
  for (unsigned int i = 0; i < NumberOfControllers; i++) {
    ControllerInfo& c = Controllers[i];
    for (int t = 0; t < 7; t++) {
      c.DeviceType[t] = 0xFF;
      c.DeviceCyl[t] = 0;
    }
    ControllerMenu.count = static_cast<int16_t>(NumberOfControllers);
    ControllerMenu.d2 = static_cast<int16_t>(NumberOfControllers);
    const char* label;
    if (c.IsVEXA480)
      label = c.IsPrimary ? "VEXA 480 Primary Controller   Slot #%d"
                          : "VEXA 480 Secondary Controller Slot #%d";
    else
      label = c.IsPrimary ? "VEXA 350 Primary Controller   Slot #%d"
                          : "VEXA 350 Secondary Controller Slot #%d";
    std::snprintf(ControllerMenu.nf[i].name, sizeof ControllerMenu.nf[i].name, label, c.Slot);
    // Every adapter listed opens, not only the first two.
    ControllerMenu.nf[i].func = SelectDisk;
  }
  ControllerMenu.r2 = static_cast<int16_t>(ControllerMenu.r1 + 3 + NumberOfControllers);
  return 0;
}
