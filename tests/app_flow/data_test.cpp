// The application's static windows and menus as loaded, and the reset that
// brings every variable back to those values.
#include <gtest/gtest.h>

#include <cstring>

#include "app/app.h"
#include "app/screens.h"

namespace {

// One expected record. Only values that differ between the windows are fields here; those shared
// by all seven are literals in the loop.
struct WindowCase {
  const char* name;
  win* w;
  // The x pair holds rows and the y pair columns, top before bottom and left before right:
  // hdrwin's 0, 2, 0, 79 covers rows 0 to 2 across columns 0 to 79. MenuCase orders its corners
  // differently.
  int tlx, brx, tly, bry;
  const char* title;
};

TEST(Data, StaticWindowsAsLoaded) {
  // The records are globals that other tests in the same process may have changed, so the reset
  // has to come before any of them is read.
  app_reset_state();
  const WindowCase cases[] = {
      {"hdrwin", &hdrwin, 0, 2, 0, 79, ""},
      {"waitwin", &waitwin, 12, 16, 30, 50, ""},
      {"helpwin", &helpwin, 6, 20, 20, 60, ""},
      {"msgwin", &msgwin, 12, 16, 24, 56, ""},
      {"askpartwin", &askpartwin, 12, 20, 44, 75, ""},
      {"diskparamswin", &diskparamswin, 14, 22, 2, 35, "Logical Disk Info"},
      {"formatwin", &formatwin, 3, 15, 47, 79, ""},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.name);
    const win& w = *c.w;
    EXPECT_EQ(w.tlx, c.tlx);
    EXPECT_EQ(w.brx, c.brx);
    EXPECT_EQ(w.tly, c.tly);
    EXPECT_EQ(w.bry, c.bry);
    EXPECT_STREQ(w.title, c.title);
    EXPECT_EQ(w.lmarg, 1);
    EXPECT_EQ(w.rmarg, 1);
    EXPECT_EQ(w.tmarg, 1);
    EXPECT_EQ(w.bmarg, 1);
    EXPECT_EQ(w.bclear, 0);
    EXPECT_EQ(w.saveit, 1);
    EXPECT_EQ(w.makeit, 1);
    EXPECT_EQ(w.style, 1);
    // Zero holds only until start-up, which stores the display's colours in records such as
    // hdrwin.
    EXPECT_EQ(w.bordercolor, 0);
    EXPECT_EQ(w.windowcolor, 0);
    EXPECT_EQ(w.saveaddr, nullptr);
  }
}

struct MenuCase {
  const char* name;
  menu_t* m;
  // Corner by corner, unlike WindowCase: PartitionMenu's 3, 47, 15, 79 runs from row 3, column 47
  // to row 15, column 79.
  int r1, c1, r2, c2, d2, count, howesc, hotkeys;
  // Null means the menu has no help key; the checks on hotf[0] derive both its valid flag and its
  // function from this one field.
  int (*help)();
  entry_action del_func, ins_func;
};

TEST(Data, StaticMenusAsLoaded) {
  app_reset_state();
  const MenuCase cases[] = {
      {"ControllerMenu", &ControllerMenu, 4, 0, 9, 40, 2, 2, 1, 1, controllerhelp, dummy, dummy},
      {"DisksMenu", &DisksMenu, 4, 0, 14, 48, 7, 7, 0, 1, diskshelp, dummy, dummy},
      {"PartitionMenu", &PartitionMenu, 3, 47, 15, 79, 4, 4, 0, 1, partitionshelp, del_part,
       ins_part},
      {"insertpart", &insertpart, 12, 44, 17, 75, 2, 2, 0, 0, nullptr, dummy, dummy},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.name);
    const menu_t& m = *c.m;
    EXPECT_EQ(m.r1, c.r1);
    EXPECT_EQ(m.c1, c.c1);
    EXPECT_EQ(m.r2, c.r2);
    EXPECT_EQ(m.c2, c.c2);
    EXPECT_EQ(m.rmarg, 2);
    EXPECT_EQ(m.lmarg, 2);
    EXPECT_EQ(m.tmarg, 2);
    EXPECT_EQ(m.bmarg, 2);
    EXPECT_EQ(m.d1, 0);
    EXPECT_EQ(m.d2, c.d2);
    EXPECT_EQ(m.count, c.count);
    EXPECT_EQ(m.howesc, c.howesc);
    EXPECT_EQ(m.del_func, c.del_func);
    EXPECT_EQ(m.ins_func, c.ins_func);
    EXPECT_EQ(m.ret_func, &dummy);
    EXPECT_EQ(m.esc_func, &dummy);
    EXPECT_EQ(m.emptyfill, nullptr);
    // The OR is zero only if all four colours are zero, so a failure does not tell which one was
    // set.
    EXPECT_EQ(m.windowcolor | m.bordercolor | m.normaltextcolor | m.selectedtextcolor, 0);
    EXPECT_EQ(m.hotkeys, c.hotkeys);
    EXPECT_EQ(m.hotf[0].valid, c.help ? 1 : 0);
    EXPECT_EQ(m.hotf[0].func, c.help);
    for (int k = 1; k < 10; ++k) EXPECT_EQ(m.hotf[k].valid, 0) << k;
  }
}

TEST(Data, MenuEntriesAsLoaded) {
  app_reset_state();
  struct Entry {
    const char* name;
    entry_action func;
    char func_char;
  };
  // Checks the listed entries in order, then requires the remaining slots up to ten to be blank. A
  // list that is too short therefore fails as well: with two entries for ControllerMenu, slots 2
  // to 9 must be empty.
  auto expect_entries = [](const menu_t& m, std::initializer_list<Entry> entries) {
    int i = 0;
    for (const Entry& e : entries) {
      EXPECT_STREQ(m.nf[i].name, e.name) << i;
      EXPECT_EQ(m.nf[i].func, e.func) << i;
      EXPECT_EQ(m.nf[i].func_char, e.func_char) << i;
      ++i;
    }
    for (; i < 10; ++i) {
      EXPECT_STREQ(m.nf[i].name, "") << i;
      EXPECT_EQ(m.nf[i].func, nullptr) << i;
      EXPECT_EQ(m.nf[i].func_char, 0) << i;
    }
  };
  expect_entries(ControllerMenu, {{"", SelectDisk, 'P'}, {"", SelectDisk, 'S'}});
  Entry disk{"", EditPartitions, '0'};
  expect_entries(DisksMenu, {disk, disk, disk, disk, disk, disk, disk});
  Entry part{"", format_part, '0'};
  // Eight slots are filled although the menu's count is 4, so count does not tell how many entries
  // are loaded.
  expect_entries(PartitionMenu, {part, part, part, part, part, part, part, part});
  expect_entries(insertpart, {{"DOS  Type Partition", ins_dospart, 'P'},
                              {"VEXA Type Partition", ins_vexapart, 'S'}});
}

TEST(Data, ResetBringsBackTheLoadedState) {
  app_reset_state();
  // Each value written from here on differs from the loaded one; otherwise the checks after the
  // reset would pass even if nothing had been restored.
  Controllers[5].Slot = 8;
  Controllers[0].DeviceCyl[3] = 99;
  NumberOfControllers = 3;
  MyPartitions[2].OSType = 6;
  PartitionPos[1] = 3;
  bootarea[510] = 0x55;
  CurrentController = 2;
  CurrentDisk = 4;
  editingdone = 1;
  msgwin.tlx = 3;
  hdrwin.windowcolor = 0x71;
  PartitionMenu.d2 = 1;
  PartitionMenu.del_func = dummy;
  std::strcpy(PartitionMenu.nf[0].name, "changed");
  ControllerMenu.count = 6;
  insertpart.windowcolor = 0x1F;
  std::strcpy(savedhelpline, "saved");
  savedattr = 0x70;

  controller_reset_state();  // the adapter table is the adapter layer's
  app_reset_state();
  for (const ControllerInfo& c : Controllers) {
    // Going byte by byte covers every field, including ones this test never touched, and any
    // padding. The first nonzero byte ends the test.
    const auto* b = reinterpret_cast<const unsigned char*>(&c);
    for (size_t i = 0; i < sizeof c; ++i) ASSERT_EQ(b[i], 0) << i;
  }
  EXPECT_EQ(NumberOfControllers, 0);
  EXPECT_EQ(MyPartitions[2].OSType, 0);
  EXPECT_EQ(PartitionPos[1], 0);
  EXPECT_EQ(bootarea[510], 0);
  EXPECT_EQ(CurrentController, 0);
  EXPECT_EQ(CurrentDisk, 0);
  EXPECT_EQ(editingdone, 0);
  // From here some loaded values are not zero, so clearing memory would not be enough: msgwin.tlx
  // must go from 3 back to 12, and PartitionMenu.d2 from 1 back to 4.
  EXPECT_EQ(msgwin.tlx, 12);
  EXPECT_EQ(hdrwin.windowcolor, 0);
  EXPECT_EQ(PartitionMenu.d2, 4);
  EXPECT_EQ(PartitionMenu.del_func, del_part);
  EXPECT_STREQ(PartitionMenu.nf[0].name, "");
  EXPECT_EQ(ControllerMenu.count, 2);
  EXPECT_EQ(insertpart.windowcolor, 0);
  EXPECT_STREQ(savedhelpline, "");
  EXPECT_EQ(savedattr, 0);
}

}  // namespace
