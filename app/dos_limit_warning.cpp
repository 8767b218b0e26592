// The warning shown when a DOS partition would end beyond cylinder 1023.
#include "app/app.h"
#include "app/screens.h"

// Shows a modal refusal in the shared msgwin, waits for Esc and returns 0; it changes no partition
// data.
int part470mb() {
  const unsigned char colour = HelpLineColour();
  const ModalWindow modal{&msgwin, {12, 24, 19, 66}, colour, MODAL_SAVE_HELPLINE, &MSGWIN_RECT};
  OpenModal(modal);

  // Starts one cell inside the frame's corner (12, 24); the text has no line breaks, its spaces
  // pad lines to 40 columns, so resizing the window breaks the layout.
  msgwin.row = 13;
  msgwin.col = 25;
  waddstr(&msgwin,
          "         Partition not valid            You have specified the starting/ending  "
          "cylinder more than 1023. Standard DOS   partition can not handle more than 1023 "
          "cylinders. Use ZIDAZUR type partition .");
  WaitEscape(19, colour);

  CloseModal(modal);
  return 0;
}
