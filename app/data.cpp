// The application's shared state: the adapter table, the partition slots of
// the disk being edited, the working copy of its block 0, the selection and
// the restart flag, and the static windows and menus as the program loads
// them.
#include <array>
#include <cstring>
#include <span>

#include "app/app.h"
#include "app/disk_content.h"
#include "app/screens.h"
#include "platform/physmem.h"

LocalPartitionInfo MyPartitions[4];
uint8_t PartitionPos[4];
uint8_t (&bootarea)[kBlockSize] = plat::data_segment_array<kBlockSize>();
struct BootSector* BootSector = reinterpret_cast<struct BootSector*>(bootarea);
uint8_t CurrentController;
uint8_t CurrentDisk;
uint8_t editingdone;
uint8_t PartitionsChanged;

namespace {

// A static window as loaded: margins 1 all round, a double frame, saved
// and drawn, border style 1, colours 0 (their users set them).
win loaded_window(winrect r, const char* title = "") {
  win w{};
  placewin(&w, r);
  w.lmarg = w.rmarg = w.tmarg = w.bmarg = 1;
  w.bclear = 0;
  w.saveit = 1;
  w.makeit = 1;
  w.style = 1;
  std::strncpy(w.title, title, sizeof w.title - 1);
  return w;
}

win loaded_hdrwin() { return loaded_window({0, 0, 2, 79}); }
win loaded_waitwin() { return loaded_window({12, 30, 16, 50}); }
win loaded_helpwin() { return loaded_window({6, 20, 20, 60}); }
win loaded_msgwin() { return loaded_window(MSGWIN_RECT); }
win loaded_askpartwin() { return loaded_window({12, 44, 20, 75}); }
win loaded_diskparamswin() { return loaded_window({14, 2, 22, 35}, "Logical Disk Info"); }
win loaded_formatwin() { return loaded_window({3, 47, 15, 79}); }

struct Entry {
  const char* name;
  entry_action func;
  char func_char;
};

// A static menu as declared. The frame is the menu's window on the screen
// (rows and columns, both ends inclusive); `shown` entry lines are in view
// from the first; `count` entries are listed at load. Every menu has
// margins 2 all round, dummy actions unless given, colours 0 (set at
// start), no text for empty lines, and F1 as its only hot key where there
// is a help screen.
struct MenuDecl {
  int16_t top, left, bottom, right;
  int16_t shown;
  int16_t count;
  int16_t howesc = MENU_ESC_LEAVES;
  int (*help)() = nullptr;
  std::span<const Entry> entries;
  entry_action del_func = dummy;
  entry_action ins_func = dummy;
};

menu_t loaded_menu(const MenuDecl& d) {
  menu_t m{};
  m.r1 = d.top;
  m.c1 = d.left;
  m.r2 = d.bottom;
  m.c2 = d.right;
  m.rmarg = m.lmarg = m.tmarg = m.bmarg = 2;
  m.d1 = 0;
  m.d2 = d.shown;
  m.del_func = d.del_func;
  m.ins_func = d.ins_func;
  m.ret_func = dummy;
  m.howesc = d.howesc;
  m.esc_func = dummy;
  m.emptyfill = nullptr;
  m.count = d.count;
  for (size_t i = 0; i < d.entries.size(); ++i) {
    std::strncpy(m.nf[i].name, d.entries[i].name, sizeof m.nf[i].name - 1);
    m.nf[i].func = d.entries[i].func;
    m.nf[i].func_char = d.entries[i].func_char;
  }
  m.hotkeys = d.help ? 1 : 0;
  if (d.help) {
    m.hotf[0].valid = 1;
    m.hotf[0].func = d.help;
  }
  return m;
}

// `n` unnamed entries that all do `func`; their names are filled in at run
// time.
template <size_t n>
std::array<Entry, n> same_entries(entry_action func) {
  std::array<Entry, n> e;
  e.fill({"", func, '0'});
  return e;
}

// The adapter menu: one line per adapter found (the primary and the
// secondary), filled in by InitControllers.
menu_t loaded_ControllerMenu() {
  static const Entry e[] = {{"", SelectDisk, 'P'}, {"", SelectDisk, 'S'}};
  return loaded_menu({.top = 4,
                      .left = 0,
                      .bottom = 9,
                      .right = 40,
                      .shown = 2,
                      .count = 2,
                      .howesc = MENU_ESC_ASKS_EXIT,
                      .help = controllerhelp,
                      .entries = e});
}

// The disk menu: up to seven disks of the chosen adapter.
menu_t loaded_DisksMenu() {
  const auto e = same_entries<7>(EditPartitions);
  return loaded_menu({.top = 4,
                      .left = 0,
                      .bottom = 14,
                      .right = 48,
                      .shown = 7,
                      .count = 7,
                      .help = diskshelp,
                      .entries = e});
}

// The partition list: four lines in view, eight entries that format.
menu_t loaded_PartitionMenu() {
  const auto e = same_entries<8>(format_part);
  return loaded_menu({.top = 3,
                      .left = 47,
                      .bottom = 15,
                      .right = 79,
                      .shown = 4,
                      .count = 4,
                      .help = partitionshelp,
                      .entries = e,
                      .del_func = del_part,
                      .ins_func = ins_part});
}

// The partition type menu of Ins.
menu_t loaded_insertpart() {
  static const Entry e[] = {{"DOS  Type Partition", ins_dospart, 'P'},
                            {"VEXA Type Partition", ins_vexapart, 'S'}};
  return loaded_menu(
      {.top = 12, .left = 44, .bottom = 17, .right = 75, .shown = 2, .count = 2, .entries = e});
}

}  // namespace

win hdrwin = loaded_hdrwin();
win waitwin = loaded_waitwin();
win helpwin = loaded_helpwin();
win msgwin = loaded_msgwin();
win askpartwin = loaded_askpartwin();
win diskparamswin = loaded_diskparamswin();
win formatwin = loaded_formatwin();

menu_t ControllerMenu = loaded_ControllerMenu();
menu_t DisksMenu = loaded_DisksMenu();
menu_t PartitionMenu = loaded_PartitionMenu();
menu_t insertpart = loaded_insertpart();

void app_reset_state() {
  std::memset(MyPartitions, 0, sizeof MyPartitions);
  std::memset(PartitionPos, 0, sizeof PartitionPos);
  std::memset(bootarea, 0, sizeof bootarea);
  CurrentController = 0;
  CurrentDisk = 0;
  editingdone = 0;
  PartitionsChanged = 0;

  hdrwin = loaded_hdrwin();
  waitwin = loaded_waitwin();
  helpwin = loaded_helpwin();
  msgwin = loaded_msgwin();
  askpartwin = loaded_askpartwin();
  diskparamswin = loaded_diskparamswin();
  formatwin = loaded_formatwin();

  ControllerMenu = loaded_ControllerMenu();
  DisksMenu = loaded_DisksMenu();
  PartitionMenu = loaded_PartitionMenu();
  insertpart = loaded_insertpart();

  std::memset(savedhelpline, 0, sizeof savedhelpline);
  savedattr = 0;
  format_reset_state();
  ForgetDiskContent();
}
