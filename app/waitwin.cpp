// The wait window with its busy indicator, up while an adapter's disks are
// searched and measured.
#include "app/app.h"
#include "app/screens.h"
#include "controller/controller.h"

void wait() {
  const unsigned char colour = fcolor[15] | bcolor[1];

  SaveHelpLine();

  waitwin.bordercolor = waitwin.windowcolor = colour;
  openwin(&waitwin);
  cputstr(14, 34, " Wait...... ", colour);
  SetTimerISR(13, 46, waitwin.windowcolor);
}

void waitover() {
  // The indicator stops before the window goes, so it never draws on the
  // screen that comes back.
  RestoreTimerISR();
  closewin(&waitwin);
  RestoreHelpLine();
}
