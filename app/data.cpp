// The application's shared state: the adapter table, the partition slots of
// the disk being edited, the working copy of its block 0, the selection and
// the restart flag, and the static windows and menus as the program loads
// them.
#include <cstring>

#include "app/app.h"
#include "app/disk_content.h"
#include "platform/physmem.h"

LocalPartitionInfo MyPartitions[4];
uint8_t PartitionPos[4];
uint8_t (&bootarea)[512] = bootarea_storage();
uint8_t CurrentController;
uint8_t CurrentDisk;
uint8_t editingdone;
uint8_t PartitionsChanged;

// BootSector (mbr_record.cpp) is bound to the same buffer from another unit,
// in an order between units nobody chooses: whichever is bound first
// reserves it.
uint8_t (&bootarea_storage())[512] {
  static uint8_t(&area)[512] = plat::data_segment_array<512>();
  return area;
}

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

// A static menu as loaded: margins 2 all round, dummy actions unless given,
// colours 0 (set at start), no text for empty lines, F1 as the only hot key
// where there is one.
menu_t loaded_menu(int16_t r1, int16_t c1, int16_t r2, int16_t c2, int16_t d2, int16_t count,
                   int16_t howesc, int (*help)(), const Entry* entries, int n_entries,
                   entry_action del_func = dummy, entry_action ins_func = dummy) {
  menu_t m{};
  m.r1 = r1;
  m.c1 = c1;
  m.r2 = r2;
  m.c2 = c2;
  m.rmarg = m.lmarg = m.tmarg = m.bmarg = 2;
  m.d1 = 0;
  m.d2 = d2;
  m.del_func = del_func;
  m.ins_func = ins_func;
  m.ret_func = dummy;
  m.howesc = howesc;
  m.esc_func = dummy;
  m.emptyfill = nullptr;
  m.count = count;
  for (int i = 0; i < n_entries; ++i) {
    std::strncpy(m.nf[i].name, entries[i].name, sizeof m.nf[i].name - 1);
    m.nf[i].func = entries[i].func;
    m.nf[i].func_char = entries[i].func_char;
  }
  m.hotkeys = help ? 1 : 0;
  if (help) {
    m.hotf[0].valid = 1;
    m.hotf[0].func = help;
  }
  return m;
}

menu_t loaded_ControllerMenu() {
  const Entry e[] = {{"", SelectDisk, 'P'}, {"", SelectDisk, 'S'}};
  return loaded_menu(4, 0, 9, 40, 2, 2, 1, controllerhelp, e, 2);
}

menu_t loaded_DisksMenu() {
  Entry e[7];
  for (Entry& x : e) x = {"", EditPartitions, '0'};
  return loaded_menu(4, 0, 14, 48, 7, 7, 0, diskshelp, e, 7);
}

menu_t loaded_PartitionMenu() {
  Entry e[8];
  for (Entry& x : e) x = {"", format_part, '0'};
  return loaded_menu(3, 47, 15, 79, 4, 4, 0, partitionshelp, e, 8, del_part, ins_part);
}

menu_t loaded_insertpart() {
  const Entry e[] = {{"DOS  Type Partition", ins_dospart, 'P'},
                     {"VEXA Type Partition", ins_vexapart, 'S'}};
  return loaded_menu(12, 44, 17, 75, 2, 2, 0, nullptr, e, 2);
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
