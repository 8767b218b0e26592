// The partition table editor: the action of the disk menu. Reads block 0 of
// the chosen disk, lists its partitions, lets the user create, delete and
// format them, writes block 0 back whenever the list is left, and offers to
// format the partitions created during the visit.
#include <cstring>

#include "app/app.h"
#include "app/content_notice.h"
#include "app/disk_content.h"
#include "app/partition_table.h"
#include "app/screens.h"
#include "controller/controller.h"
#include "platform/keyboard.h"

static const char kEditingLine[] =
    " <INS> Create  <DEL> Delete  \x11\xC4\xC4\xD9 Format  \x18\x19 Up Down  <F1> Help  <ESC> Exit";
static const char kFormatLine[] =
    "         \x11\xC4\xC4\xD9 Format     \x18\x19 UpDown     <F1>  Help       <ESC>  Exit             ";

static const char kReadOnlyLine[] =
    "         \x18\x19 UpDown     <F1>  Help       <ESC>  Exit                             ";

static const char kListTitle[] = " Type    Start   End   Megs ";

// Forgets everything of the disk that was open before: working copy, slots,
// list. Nothing of one disk may reach another.
void forgetworkingset() {
  std::memset(bootarea, 0, sizeof bootarea);
  std::memset(MyPartitions, 0, sizeof MyPartitions);
  std::memset(PartitionPos, 0, sizeof PartitionPos);
  for (int i = 0; i < 4; i++) PartitionMenu.nf[i].name[0] = '\0';
  PartitionMenu.count = 0;
  PartitionMenu.d1 = 0;
  PartitionMenu.d2 = 0;
  ForgetDiskContent();
}

// Loads the four slots from the entries of the working copy: the one place
// where a slot's cylinders come from.
void loadslots() {
  for (int n = 0; n < 4; n++) LoadPartitionSlot(&BootSector->Partition[n], &MyPartitions[n]);
}

int BuildPartitionList() {
  int k = 0;
  for (int n = 0; n < 4; n++) {
    const LocalPartitionInfo& slot = MyPartitions[n];
    if (slot.OSType == kTypeEmpty) continue;
    PartitionPos[k] = static_cast<uint8_t>(n);
    MakePartitionLine(PartitionMenu.nf[k].name, sizeof PartitionMenu.nf[k].name,
                      PartitionTypeLabel(slot.OSType), slot.StartCyl, slot.EndCyl,
                      PartitionEntryMegabytes(&BootSector->Partition[n]));
    k++;
  }
  PartitionMenu.count = static_cast<int16_t>(k);
  return k;
}

// Esc in the list writes the table, so there a terminal's Esc waits the
// sure time for the rest of a cut escape sequence; in the windows the list
// opens Esc only closes them, and waits the short time.
template <class Window>
static int withshortwait(Window window) {
  const plat::EscapeWait outer = plat::escape_wait();
  plat::set_escape_wait(plat::EscapeWait::Short);
  const int result = window();
  plat::set_escape_wait(outer);
  return result;
}

template <entry_action Action>
static int inwindow(menu_t* menu, int pos) {
  return withshortwait([=] { return Action(menu, pos); });
}

static int listhelp() { return withshortwait(partitionshelp); }

static void setlistactions(entry_action ins, entry_action del) {
  for (int i = 0; i < 4; i++) PartitionMenu.nf[i].func = inwindow<format_part>;
  PartitionMenu.ins_func = ins;
  PartitionMenu.del_func = del;
  PartitionMenu.hotf[0].func = listhelp;
}

static bool anycreated() {
  for (const LocalPartitionInfo& slot : MyPartitions)
    if (slot.OSType != kTypeEmpty && slot.Created == 1) return true;
  return false;
}

// The "New Partition(s) Created" window and, on Enter, the format pass over
// the same list.
static void formatoffer() {
  const unsigned char colour = HelpLineColour();

  wincolour(&formatwin, colour);
  openwin(&formatwin);
  cputstr(4, 52, "New Partition(s) Created", colour);
  cputstr(
      5, 52,
      "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD",
      colour);
  formatwin.row = 7;
  formatwin.col = 49;
  waddstr(&formatwin,
          "     New partitions have been created. To  use  them, these partitions need to be "
          "formatted. ");
  cputstr(14, 50, "  \x11\xC4\xC4\xD9 Format, <ESC> Exit", colour);

  int key;
  do key = ReadKey();
  while (key != K_ESC && key != K_ENTER);

  if (key == K_ENTER) {
    setlistactions(dummy, dummy);
    ShowHelpLine(kFormatLine);
    lightbus(&PartitionMenu, " Format Partition(s) ", MENU_TITLED);
    ShowHelpLine(kSelectionLine);
  }

  closewin(&formatwin);
}

// The list of a disk whose block 0 must stay as it is: the notice naming why
// (what the disk holds, or that it refuses writes), then the entries of a
// signed block 0 (none of an unsigned one), which nothing may change; block
// 0 is not written.
static void readonlylist(void (*notice)(const DiskContent*), const DiskContent* content) {
  PartitionsChanged = 0;
  if (BootSectorValid(BootSector)) loadslots();
  const int lines = BuildPartitionList();
  for (int i = 0; i < 4; i++) PartitionMenu.nf[i].func = readonly_refusal;
  PartitionMenu.ins_func = readonly_refusal;
  PartitionMenu.del_func = readonly_refusal;
  PartitionMenu.d1 = 0;
  PartitionMenu.d2 = static_cast<int16_t>(lines);

  notice(content);
  ShowHelpLine(kReadOnlyLine);
  lightbus(&PartitionMenu, kListTitle, MENU_TITLED);
  ShowHelpLine(kSelectionLine);
}

int EditPartitions(menu_t* /*menu*/, int pos) {
  CurrentDisk = Controllers[CurrentController].DevicePos[pos];
  forgetworkingset();
  showdiskparams();

  if (ReadDisk(CurrentController, CurrentDisk, 0, bootarea, 1) != 0) {
    // A table that was not read from this disk is neither shown nor written.
    forgetworkingset();
    message("Cannot Read Partition Table", kPressEscToContinue);
    removediskparams();
    return AdapterAvailable(CurrentController) ? 0 : 1;
  }
  BootSector = reinterpret_cast<struct BootSector*>(bootarea);
  // A disk that refuses writes is only looked at: leaving the list must not
  // try to write block 0, nor a key start what cannot be done.
  if (DiskWriteProtected(CurrentController, CurrentDisk)) {
    readonlylist([](const DiskContent*) { WriteProtectNotice(); }, nullptr);
    removediskparams();
    return AdapterAvailable(CurrentController) ? 0 : 1;
  }
  DiskContent content;
  if (CheckDiskContent(&content) != CONTENT_NONE) {
    readonlylist(ContentNotice, &content);
    removediskparams();
    return AdapterAvailable(CurrentController) ? 0 : 1;
  }
  if (!BootSectorValid(BootSector)) std::memcpy(bootarea, bootstrap, sizeof bootarea);

  PartitionsChanged = 0;
  loadslots();
  const int lines = BuildPartitionList();
  setlistactions(inwindow<ins_part>, inwindow<del_part>);
  PartitionMenu.d1 = 0;
  PartitionMenu.d2 = static_cast<int16_t>(lines);

  ShowHelpLine(kEditingLine);
  plat::set_escape_wait(plat::EscapeWait::Sure);
  lightbus(&PartitionMenu, kListTitle, MENU_TITLED);
  plat::set_escape_wait(plat::EscapeWait::Short);
  ShowHelpLine(kSelectionLine);

  const int written = WriteDisk(CurrentController, CurrentDisk, 0, bootarea, 1);
  if (written != 0) {
    // The disk keeps its old table; formatting the new partitions now could
    // write over partitions that table still holds, so there is no offer.
    // A write whose completion never came may still have reached the disk:
    // the restart is asked for all the same.
    if (written == kStatusNoCompletion && PartitionsChanged) editingdone = 1;
    message("Partition Table Not Written!", kPressEscToContinue);
  } else {
    // Only a table that reached the disk asks for the restart.
    if (PartitionsChanged) editingdone = 1;
    if (anycreated()) formatoffer();
  }

  removediskparams();
  // An adapter lost on the way ends the disk menu: its disks are gone.
  return AdapterAvailable(CurrentController) ? 0 : 1;
}
