// The message window of refusals and validation errors, and the key reads
// that wait for the user's answer.
#include "app/app.h"
#include "platform/keyboard.h"

int ReadKey() {
  int code = plat::getch();
  if (code != 0) return code;
  // An extended key: its scan code follows and belongs to the same key, so
  // it is taken here and can never be mistaken for a character later.
  return 0x100 | plat::getch();
}

void getescape() {
  while (ReadKey() != 27) {
  }
}

void message(const char* title, const char* action) {
  const unsigned char alert = fcolor[15] | bcolor[4];

  SaveHelpLine();

  msgwin.tlx = 12;
  msgwin.brx = 16;
  msgwin.tly = 22;
  msgwin.bry = 58;
  msgwin.bordercolor = msgwin.windowcolor = msgwin.attrib = alert;
  msgwin.makeit = 1;
  msgwin.saveit = 1;
  box(&msgwin);
  shadow(13, 17, 21, 57);

  cputstr(13, 26, title, alert);
  cputstr(14, 25, action, alert);
  getescape();

  msgwin.makeit = 0;
  msgwin.saveit = 1;
  box(&msgwin);
  remshadow(13, 17, 21, 57);

  RestoreHelpLine();
  cur_on_off(0);
}
