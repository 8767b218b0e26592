// The message window of refusals and validation errors, and the key reads
// that wait for the user's answer.
#include "app/app.h"
#include "app/screens.h"
#include "platform/keyboard.h"

int ReadKey() {
  int code = plat::getch();
  if (code != K_EXTENDED) return code;
  // An extended key: its scan code follows and belongs to the same key, so
  // it is taken here and can never be mistaken for a character later.
  return READKEY_EXTENDED | plat::getch();
}

void getescape() {
  while (ReadKey() != K_ESC) {
  }
}

void WaitEscape(int row, unsigned char colour) {
  cputstr(row, 34, "Press ESC to continue", colour);
  getescape();
}

bool Confirm(const char* question) {
  const unsigned char menucolour = fcolor[15] | bcolor[1];
  return yesno(question, menucolour, menucolour, menucolour, HelpLineColour(), 12, 30, 17, 50) ==
         YESNO_YES;
}

void message(const char* title, const char* action) {
  const unsigned char alert = fcolor[15] | bcolor[4];
  const ModalWindow modal{&msgwin, {12, 22, 16, 58}, alert, MODAL_SAVE_HELPLINE};
  OpenModal(modal);

  cputstr(13, 26, title, alert);
  cputstr(14, 25, action, alert);
  getescape();

  CloseModal(modal);
}
