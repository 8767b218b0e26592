// The "Logical Disk Info" window that the partition editor keeps up while a
// disk is open.
#include "app/diskparams.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "app/partition_table.h"
#include "app/screens.h"

// Right frame column of the window as loaded; it moves right only while a
// disk's figures need more room (see showdiskparams).
static const int16_t kParamsRight = 35;
static const int kParamsTextCol = 5;

double DiskMegabytes(uint64_t blocks) { return static_cast<double>(blocks) / kBlocksPerMegabyte; }

static void paramsline(int row, const char* text) {
  diskparamswin.row = static_cast<int16_t>(row);
  diskparamswin.col = kParamsTextCol;
  waddstr(&diskparamswin, text);
}

int showdiskparams() {
  const unsigned char colour = HelpLineColour();
  const ControllerInfo& ctl = Controllers[CurrentController];
  const uint32_t cylinders = ctl.DeviceCyl[CurrentDisk];
  const uint64_t blocks = ctl.DeviceBlocks[CurrentDisk];

  const double megs = DiskMegabytes(blocks);

  char cyl[40], cap[40], blk[40];
  std::snprintf(cyl, sizeof cyl, "No Of Cylinders        : %ld", static_cast<long>(cylinders));
  std::snprintf(cap, sizeof cap, "Disk Capacity (Megs): %6.2f", megs);
  std::snprintf(blk, sizeof blk, "            (Blocks): %llu",
                static_cast<unsigned long long>(blocks));

  // The window's text wraps at its right margin. A large disk's figures
  // (10000 cylinders, 10000 megabytes or ten million blocks and more) would
  // wrap and scroll the window, so the right edge moves out just far enough
  // for the longest line.
  size_t longest = std::strlen(cyl);
  longest = std::max(longest, std::strlen(cap));
  longest = std::max(longest, std::strlen(blk));
  const int needed = kParamsTextCol + static_cast<int>(longest) + diskparamswin.rmarg;
  diskparamswin.bry = static_cast<int16_t>(std::max<int>(kParamsRight, needed));

  wincolour(&diskparamswin, colour);
  openwin(&diskparamswin);

  paramsline(15, "No Of Heads            : 15");
  paramsline(16, cyl);
  paramsline(17, "No Of Sectors Per Track: 63");
  paramsline(18, "No Of Bytes Per Block  : 512");
  paramsline(20, cap);
  paramsline(21, blk);
  return 0;
}

int removediskparams() {
  const unsigned char colour = HelpLineColour();
  wincolour(&diskparamswin, colour);
  closewin(&diskparamswin);
  diskparamswin.bry = kParamsRight;
  return 0;
}
