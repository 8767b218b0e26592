// update_disp: draws the visible entries of a vertical menu and, when the
// list is longer than its view, the "more" indicator on the bottom frame.
#include <cstdio>
#include <cstring>

#include "ui/ui.h"

void update_disp(menu_t* menu) {
  // Blank the entry area: a window record with only the rectangle and the
  // colours, removed without a save-under.
  win area;
  zerofill(reinterpret_cast<char*>(&area), static_cast<int>(sizeof area));
  area.tlx = menu->r1;
  area.tly = menu->c1;
  area.brx = menu->r2;
  area.bry = menu->c2;
  area.bordercolor = menu->bordercolor;
  area.windowcolor = menu->windowcolor;
  area.makeit = 0;
  area.saveit = 0;
  box(&area);

  // Every row of the area starts in the entry colour, so the light bar
  // shows across rows without an entry too.
  char blanks[plat::kCols + 1];
  int width = menu->c2 - menu->c1 - 3;
  if (width < 0) width = 0;
  if (width > plat::kCols) width = plat::kCols;
  std::memset(blanks, ' ', width);
  blanks[width] = '\0';
  const char* fill = menu->emptyfill ? menu->emptyfill : blanks;
  for (int row = menu->r1; row <= menu->r2; ++row)
    cputstr(row, menu->c1, fill, menu->normaltextcolor);

  if (menu->count == 0) return;

  for (int i = menu->d1; i < menu->d2; ++i) {
    if (i < 0 || i >= MENU_ENTRIES) continue;
    char name[MENU_NAME_CHARS + 1];
    std::memcpy(name, menu->nf[i].name, MENU_NAME_CHARS);
    name[MENU_NAME_CHARS] = '\0';
    cputstr(menu->r1 + i - menu->d1, menu->c1, name, menu->normaltextcolor);
  }

  if (menu->d2 - menu->d1 < menu->count) {
    char more[16];
    std::snprintf(more, sizeof more, "more %c%c", menu->d1 != 0 ? '\x18' : ' ',
                  menu->d2 == menu->count ? ' ' : '\x19');
    cputstr(menu->r2 + menu->bmarg, menu->c2 - 8, more, menu->bordercolor | fcolor[15]);
  }
}
