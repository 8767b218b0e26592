// The key-help line on row 24: the menus' own lines, and the save and
// restore around every modal window, which covers it with the rule line.
#include "app/app.h"
#include "app/screens.h"

// 0x11 0xC4 0xC4 0xD9 is the Enter symbol, 0x18 0x19 the two arrows.
const char kSelectionLine[] =
    "         \x11\xC4\xC4\xD9 Select     \x18\x19 UpDown     <F1>  Help       <ESC>  Exit"
    "             ";
static_assert(sizeof kSelectionLine - 1 == 80);

char savedhelpline[81];
unsigned char savedattr;

void ShowHelpLine(const char* line) { cputstr(24, 0, line, HelpLineColour()); }

void CoverHelpLine() { h_line(24, 0, 79, static_cast<char>(0xCD), HelpLineColour()); }

void SaveHelpLine() {
  cgetstr(24, 0, 79, savedhelpline, &savedattr);
  CoverHelpLine();
}

void RestoreHelpLine() { cputstr(24, 0, savedhelpline, savedattr); }
