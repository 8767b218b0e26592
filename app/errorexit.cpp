// The error window: the fatal "no adapter" error (ERROR_NO_ADAPTER), which
// ends the program, and the "no disk" report of an adapter (ERROR_NO_DISK).
#include <cstdio>

#include "app/app.h"
#include "app/screens.h"
#include "platform/process.h"
#include "platform/video.h"

int ErrorExit(unsigned int errorcode) {
  const unsigned char alert = fcolor[15] | bcolor[4];

  win errwin;
  zerofill(reinterpret_cast<char*>(&errwin), sizeof errwin);
  errwin.lmarg = errwin.rmarg = errwin.tmarg = errwin.bmarg = 1;
  errwin.bclear = 0;
  errwin.style = 1;
  const ModalWindow modal{&errwin, {6, 15, 18, 65}, alert, MODAL_SAVE_HELPLINE};
  OpenModal(modal);
  cur_on_off(0);

  if (errorcode == ERROR_NO_ADAPTER) {
    cputstr(9, 20, "ERROR:", alert);
    cputstr(11, 27, " No VEXA Controller Found.", alert);
    cputstr(12, 27, " FATAL ERROR.", alert);
    cputstr(16, 27, "Press ESC to EXIT Zurar Utility ", alert);
    getescape();
  } else {
    char text[64];
    std::snprintf(text, sizeof text, " No SCSI Disk(s) Found on controller #%d",
                  static_cast<int>(CurrentController));
    cputstr(9, 17, "ERROR:", alert);
    cputstr(11, 19, text, alert);
    cputstr(16, 25, "Press Any key to continue.", alert);
    ReadKey();
  }

  CloseModal(modal);

  if (errorcode == ERROR_NO_ADAPTER) {
    plat::video_clear();
    cur_on_off(1);
    plat::end_program(plat::kStatusNormal);
  }
  return 0;
}
