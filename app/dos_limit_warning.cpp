// The warning shown when a DOS partition would end beyond cylinder 1023.
#include "app/app.h"

int part470mb() {
  const unsigned char colour = fcolor[1] | bcolor[7];

  SaveHelpLine();

  msgwin.tlx = 12;
  msgwin.brx = 19;
  msgwin.tly = 24;
  msgwin.bry = 66;
  msgwin.bordercolor = msgwin.windowcolor = msgwin.attrib = colour;
  msgwin.makeit = 1;
  msgwin.saveit = 1;
  box(&msgwin);
  shadow(13, 20, 23, 65);

  msgwin.row = 13;
  msgwin.col = 25;
  waddstr(&msgwin,
          "         Partition not valid            You have specified the starting/ending  "
          "cylinder more than 1023. Standard DOS   partition can not handle more than 1023 "
          "cylinders. Use ZIDAZUR type partition .");
  cputstr(19, 34, "Press ESC to continue", colour);
  getescape();

  msgwin.makeit = 0;
  msgwin.saveit = 1;
  box(&msgwin);
  remshadow(13, 20, 23, 65);
  msgwin.tlx = 12;
  msgwin.brx = 16;
  msgwin.tly = 24;
  msgwin.bry = 56;

  RestoreHelpLine();
  cur_on_off(0);
  return 0;
}
