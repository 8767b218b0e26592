// The error window: the fatal "no adapter" error (code 1), which ends the
// program, and the "no disk" report of an adapter (code 2). Also the saved
// key-help line shared by every modal window of the application.
#include <cstdio>

#include "app/app.h"
#include "platform/process.h"
#include "platform/video.h"

char savedhelpline[81];
unsigned char savedattr;

void SaveHelpLine() {
  cgetstr(24, 0, 79, savedhelpline, &savedattr);
  h_line(24, 0, 79, static_cast<char>(0xCD), fcolor[1] | bcolor[7]);
}

void RestoreHelpLine() { cputstr(24, 0, savedhelpline, savedattr); }

int ErrorExit(unsigned int errorcode) {
  const unsigned char alert = fcolor[15] | bcolor[4];

  SaveHelpLine();

  win errwin;
  bzero(reinterpret_cast<char*>(&errwin), sizeof errwin);
  errwin.tlx = 6;
  errwin.tly = 15;
  errwin.brx = 18;
  errwin.bry = 65;
  errwin.lmarg = errwin.rmarg = errwin.tmarg = errwin.bmarg = 1;
  errwin.bclear = 0;
  errwin.saveit = 1;
  errwin.makeit = 1;
  errwin.style = 1;
  errwin.bordercolor = errwin.windowcolor = errwin.attrib = alert;
  box(&errwin);
  shadow(7, 19, 14, 64);
  cur_on_off(0);

  if (errorcode == 1) {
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

  errwin.makeit = 0;
  errwin.saveit = 1;
  box(&errwin);
  remshadow(7, 19, 14, 64);
  RestoreHelpLine();

  if (errorcode == 1) {
    plat::video_clear();
    cur_on_off(1);
    plat::end_program(0);
  }
  return 0;
}
