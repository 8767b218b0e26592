// The partitioning application's state: the adapters' selection, the
// partition slots of the disk being edited, the working copy of its block 0,
// the restart flags, the formatter's buffers and the static windows and
// menus as the program loads them (app/data.cpp). The screens that work on
// it are declared in app/screens.h; the partition table's records and rules
// in app/partition_table.h.
#pragma once
#include <cstdint>

#include "app/fatlayout.h"
#include "app/partition_table.h"
#include "controller/controller.h"
#include "platform/video.h"
#include "ui/ui.h"

// ---- the disk being edited --------------------------------------------------
extern LocalPartitionInfo MyPartitions[4];
extern uint8_t PartitionPos[4];
extern uint8_t (&bootarea)[kBlockSize];  // in the data segment
// The working copy `bootarea` seen as a master boot record. It points at
// `bootarea` from load on and is never moved; the editor may assign it again
// after reading block 0, with the same value. (The variable hides the record
// tag of the same name: write the type as `struct BootSector`.)
extern struct BootSector* BootSector;
extern const uint8_t bootstrap[kBlockSize];
extern uint8_t CurrentController;
extern uint8_t CurrentDisk;
// The restart flag: set when a changed table was written to a disk, or when
// an adapter asked for a restart as it was opened.
extern uint8_t editingdone;
// Set by a deletion and by Ins in the partition list; the editor turns it
// into the restart flag once the table has been written.
extern uint8_t PartitionsChanged;

extern win hdrwin, waitwin, helpwin, msgwin, askpartwin, diskparamswin, formatwin;
// The message window's rectangle as loaded; the dialogs that move it put it
// back there when they close.
inline constexpr winrect MSGWIN_RECT{12, 24, 16, 56};
extern menu_t ControllerMenu, DisksMenu, PartitionMenu, insertpart;

// The key-help line: the screen's last row, all of its columns.
inline constexpr int kHelpLineRow = plat::kRows - 1;
inline constexpr int kHelpLineLastCol = plat::kCols - 1;
extern char savedhelpline[plat::kCols + 1];
extern unsigned char savedattr;

// ---- the formatter's buffers -------------------------------------------------
extern DOSBOOT& dosbootarea;             // in the data segment
extern uint8_t (&xferarea)[kBlockSize];  // in the data segment

// The host's names of the disks: the image file behind target t of the
// adapter in slot s is DiskImagePath[s][t] (slots 1 to 8), set by the entry
// point before the run; nullptr where none is known. The program knows its
// disks only through the adapters; this is what the host adds for the user.
inline constexpr int kSlotCount = 9;
extern const char* DiskImagePath[kSlotCount][8];

// Load-time values of every application variable, the static windows and
// menus included; a run of the program starts from them.
void app_reset_state();
