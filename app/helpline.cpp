// The key-help line on the last row: the menus' own lines, and the save and
// restore around every modal window, which covers it with the rule line.
#include "app/app.h"
#include "app/screens.h"

// 0x11 0xC4 0xC4 0xD9 is the Enter symbol, 0x18 0x19 the two arrows.
const char kSelectionLine[] =
    "         \x11\xC4\xC4\xD9 Select     \x18\x19 UpDown     <F1>  Help       <ESC>  Exit"
    "             ";
static_assert(sizeof kSelectionLine - 1 == plat::kCols);

char savedhelpline[plat::kCols + 1];
unsigned char savedattr;

void ShowHelpLine(const char* line) { cputstr(kHelpLineRow, 0, line, HelpLineColour()); }

// The rule line: code page 437's double horizontal line all along.
static constexpr char kRuleLineChar = '\xCD';

void CoverHelpLine() { h_line(kHelpLineRow, 0, kHelpLineLastCol, kRuleLineChar, HelpLineColour()); }

void SaveHelpLine() {
  cgetstr(kHelpLineRow, 0, kHelpLineLastCol, savedhelpline, &savedattr);
  CoverHelpLine();
}

void RestoreHelpLine() { cputstr(kHelpLineRow, 0, savedhelpline, savedattr); }
