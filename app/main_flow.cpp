// The program's flow: start-up with the screen frame, the adapter menu, and
// the end of the run (a clean screen, or the REBOOT notice).
#include "app/app.h"
#include "controller/controller.h"
#include "platform/process.h"
#include "platform/video.h"

namespace {

// Key-help line shown from start (row 24). 0x11 0xC4 0xC4 0xD9 is the Enter
// symbol, 0x18 0x19 the two arrows.
constexpr char kSelectionLine[] =
    "         \x11\xC4\xC4\xD9 Select     \x18\x19 UpDown     <F1>  Help       <ESC>  Exit"
    "             ";
static_assert(sizeof kSelectionLine - 1 == 80);

constexpr char kTitle[] = "Corvane Zurar Utility V1.4";

void set_menu_colours(menu_t* m) {
  m->windowcolor = fcolor[15] | bcolor[1];
  m->bordercolor = fcolor[15] | bcolor[1];
  m->normaltextcolor = fcolor[15] | bcolor[1];
  m->selectedtextcolor = fcolor[1] | bcolor[7];
}

}  // namespace

int dummy(menu_t*, int) { return 0; }

int zurar_main() {
  if (isitmono() == 0) videomode(3);
  cur_on_off(0);
  plat::video_clear();
  setcur(0, 0);
  initcolors();

  cputchs(static_cast<char>(0xB1), fcolor[7] | bcolor[1], 2048);
  hdrwin.windowcolor = fcolor[1] | bcolor[7];
  hdrwin.bordercolor = fcolor[1] | bcolor[7];
  box(&hdrwin);
  cputstr(1, 2, kTitle, fcolor[1] | bcolor[7]);
  DispDate(fcolor[1], bcolor[7]);
  DispTime(fcolor[1], bcolor[7]);
  cputstr(24, 0, kSelectionLine, fcolor[1] | bcolor[7]);

  set_menu_colours(&DisksMenu);
  set_menu_colours(&insertpart);
  set_menu_colours(&PartitionMenu);
  set_menu_colours(&ControllerMenu);

  NumberOfControllers = 0;
  editingdone = 0;
  InitControllers();
  lightbus(&ControllerMenu, " Select Controller ", 0x12);

  if (editingdone) Reboot();
  plat::video_clear();
  cur_on_off(1);
  setcur(1, 1);
  return 0;
}

void Reboot() {
  const unsigned char alert = fcolor[15] | bcolor[4];
  h_line(24, 0, 79, static_cast<char>(0xCD), fcolor[1] | bcolor[7]);

  msgwin.tlx = 12;
  msgwin.brx = 21;
  msgwin.tly = 45;
  msgwin.bry = 79;
  msgwin.bordercolor = alert;
  msgwin.windowcolor = alert;
  msgwin.attrib = alert;
  msgwin.makeit = 1;
  msgwin.saveit = 1;
  box(&msgwin);
  shadow(13, 22, 44, 78);

  msgwin.row = 13;
  msgwin.col = 46;
  waddstr(&msgwin,
          "            REBOOT!           \n"
          "                               \n"
          " Disk partition table has been \n"
          " modified.                     \n"
          "                               \n"
          " Press CTRL_ALT_DEL to reboot. \n");

  // Nothing more is read. The platform holds the notice on the screen until
  // the machine's restart key, and ends the run there.
  plat::wait_for_restart();
}
