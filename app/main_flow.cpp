// The program's flow: start-up with the screen frame, the adapter menu, and
// the end of the run (a clean screen, or the REBOOT notice).
#include "app/app.h"
#include "app/screens.h"
#include "controller/controller.h"
#include "platform/process.h"
#include "platform/video.h"

namespace {

constexpr char kTitle[] = "Corvane Zurar Utility V1.4";

// The REBOOT notice takes no keys but the one that ends the run. Its
// restart key would restart a PC, and on a Linux console the host: in a
// terminal the run ends with Ctrl+C, and the line says so.
constexpr char kRebootLine[] =
    "         <CTRL+C>  Exit                                                         ";
static_assert(sizeof kRebootLine - 1 == plat::kCols);

void set_menu_colours(menu_t* m) {
  m->windowcolor = fcolor[15] | bcolor[1];
  m->bordercolor = fcolor[15] | bcolor[1];
  m->normaltextcolor = fcolor[15] | bcolor[1];
  m->selectedtextcolor = HelpLineColour();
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
  hdrwin.windowcolor = HelpLineColour();
  hdrwin.bordercolor = HelpLineColour();
  box(&hdrwin);
  cputstr(1, 2, kTitle, HelpLineColour());
  DispDate(fcolor[1], bcolor[7]);
  DispTime(fcolor[1], bcolor[7]);
  ShowHelpLine(kSelectionLine);

  set_menu_colours(&DisksMenu);
  set_menu_colours(&insertpart);
  set_menu_colours(&PartitionMenu);
  set_menu_colours(&ControllerMenu);

  NumberOfControllers = 0;
  editingdone = 0;
  InitControllers();
  lightbus(&ControllerMenu, " Select Controller ", MENU_TITLED);

  if (editingdone) Reboot();
  plat::video_clear();
  cur_on_off(1);
  setcur(1, 1);
  return 0;
}

void Reboot() {
  const unsigned char alert = fcolor[15] | bcolor[4];
  ShowHelpLine(kRebootLine);
  OpenModal({&msgwin, {12, 45, 21, 79}, alert, MODAL_KEEP_HELPLINE});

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
