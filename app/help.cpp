// The help screens of the adapter menu, the disk menu and the partition
// list. Each moves one edge of the help window for its own duration and lays
// its text out by blanks and line feeds within the window's text area.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "app/screens.h"
#include "controller/controller.h"

const char* DiskImagePath[kSlotCount][8];

// The help text area's width, and the rows the image's name may take below
// the partition list's help: two within the window, two more by moving its
// bottom edge down.
static const int kHelpTextCols = 38;
static const int kImageRows = 4;
static const int kImageRowsInside = 2;
static const char kImageLabel[] = " Image: ";
static const char kImageCut[] = "...";

// Laid out by blanks for a text area of 38 columns.
static const char kControllerHelp[] =
    "        Select VEXA Controller"
    "                                               The VEXA adapters present in the"
    "      system are displayed in the menu."
    "                                           To select the disk to be partitioned, select the adpater on which it is"
    "     connected.";

static const char kDisksHelp[] =
    "     Select Disk To Be Partitioned\n"
    "\n"
    " The Disk(s) connected to the adpater\n"
    " selected are displayed in the menu.\n"
    "\n"
    " Select a disk to display the disk\n"
    " parameters and partition table. A DOS\n"
    " partition can be created or deleted.\n"
    "\n"
    " Use ZIDAZUR type partition for disk\n"
    " space above 1024 cylinders.\n";

// The second line fills its row to the last column before its line feed, so
// the row after it stays blank.
static const char kPartitionsHelp[] =
    "            Partitioning"
    "                                                     Existing partition table is displayed\n"
    "     Use DEL key to delete, INS key to create and ENTER to format partition. You cannot create DOS partition which crosses 1024 cylinder.\n\n"
    "  Create ZIDAZUR type partition to use Disk space beyond 1024 cylinders.\n";

// Shows one help screen: `edge` is the field of the help window that this
// screen moves by `delta` while it is up.
static void helpscreen(int16_t* edge, int delta, const char* text) {
  const unsigned char colour = HelpLineColour();

  SaveHelpLine();
  *edge += delta;

  wincolour(&helpwin, colour);
  openwin(&helpwin);
  helpwin.row = helpwin.tlx + 1;
  helpwin.col = helpwin.tly + 1;
  waddstr(&helpwin, text);
  cputstr(helpwin.brx - 1, helpwin.tly + 8, "Press ESC to Exit Help", colour);
  getescape();

  closewin(&helpwin);
  *edge -= delta;

  RestoreHelpLine();
  cur_on_off(0);
}

int controllerhelp() {
  helpscreen(&helpwin.brx, -3, kControllerHelp);
  return 0;
}

int diskshelp() {
  helpscreen(&helpwin.bry, 2, kDisksHelp);
  return 0;
}

static const char* openimagepath() {
  const unsigned slot = Controllers[CurrentController].Slot;
  if (slot >= kSlotCount || CurrentDisk >= 8) return nullptr;
  return DiskImagePath[slot][CurrentDisk];
}

// The help text and, where the host named the open disk's image, that name
// after it. A name wider than a row goes on in the rows below, each behind
// a blank as every line of the help is, rather than against the window's
// left edge. A name too long for the rows it may take keeps its end.
// Returns the rows it takes.
static int partitionshelptext(char* text, size_t size) {
  std::snprintf(text, size, "%s", kPartitionsHelp);
  const char* path = openimagepath();
  if (!path || !*path) return 0;
  const size_t first = kHelpTextCols - (sizeof kImageLabel - 1);
  const size_t next = kHelpTextCols - 1;
  const size_t room = first + (kImageRows - 1) * next;
  const size_t len = std::strlen(path);
  const bool cut = len > room;
  const char* shown = cut ? path + len - (room - (sizeof kImageCut - 1)) : path;
  size_t used = std::strlen(text);
  used += std::snprintf(text + used, size - used, "%s%s", kImageLabel, cut ? kImageCut : "");
  size_t left = std::strlen(shown);
  size_t take = std::min(left, first - (cut ? sizeof kImageCut - 1 : 0));
  int rows = 1;
  for (;;) {
    used += std::snprintf(text + used, size - used, "%.*s", static_cast<int>(take), shown);
    shown += take;
    left -= take;
    if (left == 0) return rows;
    // A full row breaks by itself when the next character comes.
    used += std::snprintf(text + used, size - used, " ");
    take = std::min(left, next);
    ++rows;
  }
}

int partitionshelp() {
  char text[sizeof kPartitionsHelp + kImageRows * kHelpTextCols + 1];
  const int rows = partitionshelptext(text, sizeof text);
  const int16_t grow = static_cast<int16_t>(std::max(0, rows - kImageRowsInside));
  helpwin.brx += grow;
  helpscreen(&helpwin.tlx, -1, text);
  helpwin.brx -= grow;
  return 0;
}
