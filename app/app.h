// The partitioning application: shared state (adapters, disks, partition
// slots, the working copy of block 0, the static windows and menus) and the
// operations of the program flow, disk selection, the partition editor,
// creation, formatting and the message windows.
#pragma once
#include <cstdint>

#include "controller/controller.h"
#include "ui/ui.h"

// ---- data model ------------------------------------------------------------
struct LocalPartitionInfo {
  uint8_t Created;
  uint8_t OSType;
  uint8_t Active;
  uint32_t StartCyl;
  uint32_t EndCyl;
};

extern LocalPartitionInfo MyPartitions[4];
extern uint8_t PartitionPos[4];
extern uint8_t (&bootarea)[512];     // in the data segment
uint8_t (&bootarea_storage())[512];  // bootarea, for static initialisers
extern const uint8_t bootstrap[512];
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

extern char savedhelpline[81];
extern unsigned char savedattr;

// Load-time values of every application variable, the static windows and
// menus included; a run of the program starts from them.
void app_reset_state();

// ---- program flow ------------------------------------------------------------
// Finds the adapters and builds the adapter menu from them; with none the
// program ends with its fatal error.
int InitControllers();
int zurar_main();  // the program's entry: start-up, menus, end
[[noreturn]] void Reboot();
int dummy(menu_t* menu = nullptr, int pos = 0);

// ---- disk selection ----------------------------------------------------------------
int SelectDisk(menu_t* menu, int pos);
int showdiskparams();
int removediskparams();

// ---- partition editor --------------------------------------------------------------
int EditPartitions(menu_t* menu, int pos);
int del_part(menu_t* menu, int pos);
int ins_part(menu_t* menu, int pos);
// Rebuilds the partition list from the slots: one line per used slot, in
// slot order, PartitionPos and the list's count with it. Gives the count.
int BuildPartitionList();
// Forgets the open disk's working copy, slots and list.
void forgetworkingset();
// Loads the four slots from the working copy's entries: the one place a
// slot's cylinders come from (the listing of --list reads them too).
void loadslots();

// ---- partition creation ------------------------------------------------------------
int ins_dospart(menu_t* menu, int pos);
int ins_vexapart(menu_t* menu, int pos);
int part470mb();

// ---- formatting ---------------------------------------------------------------------
// The FAT volume boot sector, as the formatter builds it (little-endian).
#pragma pack(push, 1)
struct DosBoot {
  uint8_t JMP;
  uint16_t RelAddr;
  char OEMName[8];
  uint16_t BytesPerSector;
  uint8_t SectorsPerCluster;
  uint16_t ReservedSectorsAt0;
  uint8_t NumberOfFATs;
  uint16_t NumberOfRootDirectoryEntries;
  uint16_t TotalSectors3_x;
  uint8_t MediaDescriptorByte;
  uint16_t NumberOfSectorsPerFAT;
  uint16_t SectorsPerTrack;
  uint16_t NumberOfHeads;
  uint32_t NumberOfHiddenSectors;
  uint32_t TotalSectors4_x;
  uint8_t PhysicalDriveNumber;
  uint8_t Reserved;
  uint8_t BootSignature;
  uint8_t VolumeID[4];
  char VolumeLabel[11];
  char SystemFATType[8];
  uint8_t BootStrap[448];
  uint16_t Signature;
};
#pragma pack(pop)
typedef DosBoot DOSBOOT;
static_assert(sizeof(DOSBOOT) == 512);

extern DOSBOOT& dosbootarea;      // in the data segment
extern uint8_t (&xferarea)[512];  // in the data segment

// Results of formatpartition.
inline constexpr int FORMAT_DONE = 0;          // every block written
inline constexpr int FORMAT_WRITE_FAILED = 1;  // a block write failed; writing stopped there
inline constexpr int FORMAT_REFUSED = 2;       // no usable FAT volume fits; nothing written

int formatpartition(uint32_t StartCyl, uint32_t EndCyl, uint8_t OSType);
// Load-time values of the formatter's buffers.
void format_reset_state();
int format_part(menu_t* menu, int pos);

// ---- messages, help and fatal errors -------------------------------------------------
void message(const char* title, const char* action);
// The action line of most messages.
inline constexpr char kPressEscToContinue[] = " Press ESC to continue ";
// "Press ESC to continue" on `row` of a dialog, then waits for Esc.
void WaitEscape(int row, unsigned char colour);
// The yes/no dialog over the partition list; true for Yes.
bool Confirm(const char* question);
int controllerhelp();
int diskshelp();
// The partition list's help; it names the image file of the open disk.
int partitionshelp();
// The host's names of the disks: the image file behind target t of the
// adapter in slot s is DiskImagePath[s][t] (slots 1 to 8), set by the entry
// point before the run; nullptr where none is known. The program knows its
// disks only through the adapters; this is what the host adds for the user.
inline constexpr int kSlotCount = 9;
extern const char* DiskImagePath[kSlotCount][8];
void getescape();
void wait();
void waitover();
int ErrorExit(unsigned int errorcode);
// Every modal window of the application takes over the key-help line on
// row 24: SaveHelpLine keeps it in savedhelpline/savedattr and covers it
// with the rule line; RestoreHelpLine writes it back in the one attribute.
void SaveHelpLine();
void RestoreHelpLine();
// The key-help line's colour, also the colour of the dialogs drawn over
// the menus.
inline unsigned char HelpLineColour() { return fcolor[1] | bcolor[7]; }
// Writes a whole key-help line; covers it with the rule line.
void ShowHelpLine(const char* line);
void CoverHelpLine();
// The menus' key-help line: select, move, help, exit.
extern const char kSelectionLine[];
// Reads one key: its character code, or READKEY_EXTENDED + scan code for an
// extended key (both of its codes are taken).
inline constexpr int READKEY_EXTENDED = 0x100;
int ReadKey();
