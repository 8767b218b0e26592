// The application's screens and the program flow: the entry points the
// menus call (each takes the menu and the chosen line and gives a small
// result), the message, help and fatal-error windows, and key reading. The
// state they share is in app/app.h.
#pragma once
#include <cstdint>

#include "app/app.h"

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
// Results of formatpartition.
inline constexpr int FORMAT_DONE = 0;          // every block written
inline constexpr int FORMAT_WRITE_FAILED = 1;  // a block write failed; writing stopped there
inline constexpr int FORMAT_REFUSED = 2;       // no usable FAT volume fits; nothing written

int formatpartition(uint32_t StartCyl, uint32_t EndCyl, uint8_t OSType);
// Writes one block (512 bytes) at `lba`; 0 when it was written.
typedef int (*BlockWriter)(uint32_t lba, uint8_t* buffer);
// The blocks formatpartition writes for `layout`, handed to `write` in the
// same order and with the same contents, without the window.
int BuildFatVolume(const struct FatLayout* layout, BlockWriter write);
// Load-time values of the formatter's buffers.
void format_reset_state();
int format_part(menu_t* menu, int pos);

// ---- modal windows -------------------------------------------------------------
// What a modal window does with the key-help line on row 24 while it is up.
enum ModalHelpLine : uint8_t {
  MODAL_KEEP_HELPLINE,   // left as it is
  MODAL_SAVE_HELPLINE,   // saved and covered with the rule line; given back on close
  MODAL_COVER_HELPLINE,  // covered with the rule line for good (the window never closes)
};

// One modal window: a popup over the menus that stays until the user
// answers it.
struct ModalWindow {
  win* w;
  winrect where;  // the rectangle it opens in
  unsigned char colour;
  ModalHelpLine helpline;
  const winrect* home = nullptr;  // where it goes back on close; nullptr: it stays
};

// Takes over (or covers) the key-help line, places the window, colours it
// and opens it as a popup.
void OpenModal(const ModalWindow& modal);
// Closes the popup and puts the window back at `home` when given; a saved
// key-help line is written back and the cursor hidden.
void CloseModal(const ModalWindow& modal);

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
void getescape();
void wait();
void waitover();
// The error window's codes.
inline constexpr unsigned int ERROR_NO_ADAPTER = 1;  // fatal: ends the run
inline constexpr unsigned int ERROR_NO_DISK = 2;     // the chosen adapter has no disk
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
