// Light-bar menus: lightbus (draws the menu's window, runs the interaction,
// takes the window down), the key loops of the vertical menu (v_cur_ctrl)
// and of the horizontal bar (h_cur_ctrl, make_menu_line), and
// change_curposn, which moves the bar to a chosen entry.
#include <algorithm>
#include <cstring>

#include "platform/keyboard.h"
#include "platform/video.h"
#include "ui/ui.h"

// Size of the two attribute arrays of a running menu: one byte a column.
static constexpr int kBarCols = plat::kCols;

// Where "EXIT?" asks: rows 10 to 15, columns 34 to 46.
static constexpr winrect kExitBox{10, 34, 15, 46};

// The function of entry i; none for an index outside the ten entries, so
// that a view or count the caller let run past them reads nothing beyond.
static entry_action entry_at(const menu_t* menu, int i) {
  return (i >= 0 && i < MENU_ENTRIES) ? menu->nf[i].func : nullptr;
}

// Re-colours one stretch of a row with `newat`, keeping its old colours in
// `oldat`; never more columns than the arrays hold.
static void recolour(int row, int col1, int col2, unsigned char* newat, unsigned char* oldat) {
  if (col2 - col1 + 1 > kBarCols) col2 = col1 + kBarCols - 1;
  chng_attr(row, col1, col2, newat, oldat);
}

// Vertical menu: the bar covers the whole width of the entry area.
static void bar_on(const menu_t* menu, unsigned int pos, unsigned char* newat,
                   unsigned char* oldat) {
  recolour(menu->r1 + static_cast<int>(pos), menu->c1, menu->c2, newat, oldat);
}

static void bar_off(const menu_t* menu, unsigned int pos, unsigned char* newat,
                    unsigned char* oldat) {
  recolour(menu->r1 + static_cast<int>(pos), menu->c1, menu->c2, oldat, newat);
}

static void bar_move(const menu_t* menu, unsigned int from, unsigned int to, unsigned char* newat,
                     unsigned char* oldat) {
  bar_off(menu, from, newat, oldat);
  bar_on(menu, to, newat, oldat);
}

// Fills the bar array with the bar colour and the saved array with the
// entry colour.
static void fill_arrays(const menu_t* menu, int n, unsigned char* newat, unsigned char* oldat) {
  std::memset(newat, menu->selectedtextcolor, n);
  std::memset(oldat, menu->normaltextcolor, n);
}

// What a menu does with the result of a function it called: 0 goes on;
// 0x40 asks "EXIT?", where Yes ends the menu with 0x80 and No goes on; any
// other value ends the menu with that value. True when the menu ends.
static bool ends_menu(menu_t* menu, unsigned int* result) {
  if (*result == 0) return false;
  if (*result == LB_ASK_EXIT) {
    if (yesno("EXIT?", menu->windowcolor, menu->bordercolor, menu->normaltextcolor,
              menu->selectedtextcolor, kExitBox.tlx, kExitBox.tly, kExitBox.brx, kExitBox.bry) == 0)
      return false;
    *result = LB_LEFT;
  }
  return true;
}

// Esc by howesc: the menu ends at once or asks "EXIT?" first, else the
// menu's own Esc function decides (no function: nothing happens).
static unsigned int escape_result(menu_t* menu, unsigned int pos) {
  if (menu->howesc == MENU_ESC_LEAVES) return LB_LEFT;
  if (menu->howesc == MENU_ESC_ASKS_EXIT) return LB_ASK_EXIT;
  return menu->esc_func ? static_cast<unsigned int>(menu->esc_func(menu, static_cast<int>(pos)))
                        : 0;
}

// F1 to F10: the function-key slots; their results are not used.
static void function_key(menu_t* menu, int scan) {
  const int slot = scan - plat::scan::F1;
  if (menu->hotkeys != 0 && menu->hotf[slot].valid == 1 && menu->hotf[slot].func)
    menu->hotf[slot].func();
}

static int fold_upper(int ch) { return (ch >= 'a' && ch <= 'z') ? ch - 'a' + 'A' : ch; }

int change_curposn(menu_t* menu, int selno, unsigned int* npos, unsigned char* newat,
                   unsigned char* oldat) {
  unsigned int pos = *npos;
  const unsigned int old = pos;
  if (menu->count == 0) return 0;
  if (menu->d1 <= selno && selno < menu->d2) {
    pos = static_cast<unsigned int>(selno - menu->d1);
    if (pos == old) return 0;
    bar_move(menu, old, pos, newat, oldat);
  } else {
    const int shown = menu->d2 - menu->d1;
    if (selno + shown <= menu->count) {
      menu->d1 = static_cast<int16_t>(selno);
      menu->d2 = static_cast<int16_t>(selno + shown);
      pos = 0;
    } else {
      menu->d1 = static_cast<int16_t>(menu->count - shown);
      menu->d2 = menu->count;
      pos = static_cast<unsigned int>(selno - menu->d1);
    }
    update_disp(menu);
    bar_on(menu, pos, newat, oldat);
  }
  *npos = pos;
  return 1;
}

// Up (and Right): one entry up; at the top of the area the view scrolls
// while entries lie above it, else the bar wraps.
static void key_up(menu_t* menu, unsigned int* pos, unsigned char* newat, unsigned char* oldat) {
  const int rows = menu->r2 - menu->r1 + 1;
  if (menu->count == 0) return;
  const unsigned int old = *pos;
  if (*pos > 0) {
    --*pos;
  } else if (rows < menu->count) {
    if (menu->d1 > 0) {
      --menu->d1;
      --menu->d2;
      update_disp(menu);
      bar_on(menu, 0, newat, oldat);
    } else {
      *pos = static_cast<unsigned int>(rows - 1);
    }
  } else {
    *pos = static_cast<unsigned int>(menu->count - 1);
  }
  if (*pos != old) bar_move(menu, old, *pos, newat, oldat);
}

// Down (and Left): one entry down; at the bottom of the area the view
// scrolls while entries lie below it, else the bar wraps to the top row.
static void key_down(menu_t* menu, unsigned int* pos, unsigned char* newat, unsigned char* oldat) {
  const int rows = menu->r2 - menu->r1 + 1;
  if (menu->count == 0) return;
  const unsigned int old = *pos;
  if (static_cast<int>(*pos) == menu->count - 1) {
    *pos = 0;
  } else if (static_cast<int>(*pos) == rows - 1) {
    if (rows < menu->count && menu->d2 < menu->count) {
      ++menu->d1;
      ++menu->d2;
      update_disp(menu);
      bar_on(menu, *pos, newat, oldat);
    } else {
      *pos = 0;
    }
  } else {
    ++*pos;
  }
  if (*pos != old) bar_move(menu, old, *pos, newat, oldat);
}

// PgUp and PgDn move the view a page of rows, one entry at a time, towards
// the top (step -1) or the bottom (step +1) of the list; each step the view
// cannot take puts the bar on `at_end` instead.
static void page_view(menu_t* menu, int step, unsigned int at_end, unsigned int* pos) {
  const int rows = menu->r2 - menu->r1 + 1;
  for (int k = 0; k < rows; ++k) {
    const bool room = step < 0 ? menu->d1 > 0 : menu->d2 < menu->count;
    if (rows < menu->count && room) {
      menu->d1 = static_cast<int16_t>(menu->d1 + step);
      menu->d2 = static_cast<int16_t>(menu->d2 + step);
    } else {
      *pos = at_end;
    }
  }
}

// With the whole list in view a page key moves the bar like the arrow key
// of its direction. Otherwise PgUp ends on the last row that holds an entry
// once the view is at the top, and PgDn on the top row once it is at the
// bottom (at once from the last entry).
static void key_page(menu_t* menu, int step, unsigned int* pos, unsigned char* newat,
                     unsigned char* oldat) {
  if (menu->count == 0) return;
  if (menu->d2 - menu->d1 >= menu->count) {
    (step < 0 ? key_up : key_down)(menu, pos, newat, oldat);
    return;
  }
  const int rows = menu->r2 - menu->r1 + 1;
  bar_off(menu, *pos, newat, oldat);
  if (step > 0 && static_cast<int>(*pos) == menu->count - 1)
    *pos = 0;
  else
    page_view(menu, step,
              step < 0 ? static_cast<unsigned int>(std::min<int>(rows, menu->count) - 1) : 0, pos);
  update_disp(menu);
  bar_on(menu, *pos, newat, oldat);
}

// Ins: the menu's insert function reports one more entry; the view widens
// or, when the list no longer fits, scrolls with the bar on its entry.
static void key_insert(menu_t* menu, unsigned int* pos, unsigned char* newat,
                       unsigned char* oldat) {
  if (!menu->ins_func) return;
  bar_off(menu, *pos, newat, oldat);
  if (menu->ins_func(menu, static_cast<int>(*pos)) != 0) {
    const int rows = menu->r2 - menu->r1 + 1;
    if (rows < menu->count) {
      ++menu->d1;
      if (*pos > 0) {
        --*pos;
      } else {
        --menu->d1;
        --menu->d2;
      }
    }
    ++menu->d2;
    update_disp(menu);
  }
  bar_on(menu, *pos, newat, oldat);
}

// Del: the menu's delete function reports one entry less; the view
// narrows and the bar moves up one row.
static void key_delete(menu_t* menu, unsigned int* pos, unsigned char* newat,
                       unsigned char* oldat) {
  if (menu->count == 0 || !menu->del_func) return;
  bar_off(menu, *pos, newat, oldat);
  if (menu->del_func(menu, static_cast<int>(*pos)) != 0) {
    if (menu->r2 - menu->r1 < menu->count) {
      if (menu->d2 > menu->count) {
        --menu->d1;
        --menu->d2;
      }
    } else {
      --menu->d2;
    }
    update_disp(menu);
    if (*pos > 0) --*pos;
  }
  bar_on(menu, *pos, newat, oldat);
}

unsigned int v_cur_ctrl(menu_t* menu) {
  unsigned char newat[kBarCols];
  unsigned char oldat[kBarCols];
  unsigned int pos = 0;

  update_disp(menu);
  fill_arrays(menu, kBarCols, newat, oldat);
  bar_on(menu, pos, newat, oldat);

  for (;;) {
    // The clock runs while the menu waits; the key test idles briefly.
    DispTime(fcolor[1], bcolor[7]);
    if (!plat::kbhit()) continue;

    const int ch = plat::getch();
    if (ch != 0) {
      unsigned int result = 0;
      if (ch == K_ENTER) {
        if (menu->count == 0) return LB_EMPTY_CHOSEN;
        const entry_action f = entry_at(menu, menu->d1 + static_cast<int>(pos));
        if (f) result = static_cast<unsigned int>(f(menu, static_cast<int>(pos)));
      } else if (ch == K_ESC) {
        result = escape_result(menu, pos);
      } else {
        if (menu->count == 0) return LB_EMPTY_CHOSEN;
        const int key = fold_upper(ch);
        const int entries = std::min<int>(menu->count, MENU_ENTRIES);
        for (int i = 0; i < entries; ++i) {
          if (static_cast<unsigned char>(menu->nf[i].func_char) != key) continue;
          if (menu->nf[i].func) {
            change_curposn(menu, i, &pos, newat, oldat);
            result = static_cast<unsigned int>(menu->nf[i].func(menu, i));
          }
          break;
        }
      }
      if (ends_menu(menu, &result)) return result;
      continue;
    }

    const int scan = plat::getch();
    switch (scan) {
      case plat::scan::Up:
      case plat::scan::Right:
        key_up(menu, &pos, newat, oldat);
        break;
      case plat::scan::Down:
      case plat::scan::Left:
        key_down(menu, &pos, newat, oldat);
        break;
      case plat::scan::PgUp:
        key_page(menu, -1, &pos, newat, oldat);
        break;
      case plat::scan::PgDn:
        key_page(menu, +1, &pos, newat, oldat);
        break;
      case plat::scan::Ins:
        key_insert(menu, &pos, newat, oldat);
        break;
      case plat::scan::Del:
        key_delete(menu, &pos, newat, oldat);
        break;
      default:
        if (scan >= plat::scan::F1 && scan <= plat::scan::F10) function_key(menu, scan);
        break;
    }
  }
}

// ---- horizontal bar ----------------------------------------------------------

void make_menu_line(menu_t* menu) {
  const int width = menu->r2 > 0 ? menu->r2 : 0;  // one entry's text
  if (menu->count >= 2)
    menu->d2 = static_cast<int16_t>(
        ((menu->c2 - menu->c1) - menu->count * menu->r2) / (menu->count - 1) + menu->r2);
  else
    menu->d2 = static_cast<int16_t>(width);  // a single entry needs no spacing
  const int entries = std::min<int>(menu->count, MENU_ENTRIES);
  for (int i = 0; i < entries; ++i) {
    char text[MENU_NAME_CHARS + 1];
    const int n = width < MENU_NAME_CHARS ? width : MENU_NAME_CHARS;
    std::memcpy(text, menu->nf[i].name, n);
    text[n] = '\0';
    cputstr(menu->r1, menu->c1 + menu->d2 * i, text, 0x07);
  }
}

// The bar of entry p covers d1 columns from c1 + d2 * p.
static void hbar(const menu_t* menu, unsigned int pos, unsigned char* newat, unsigned char* oldat) {
  int width = menu->d1;
  if (width <= 0) return;
  if (width > kBarCols) width = kBarCols;
  const int col = menu->c1 + menu->d2 * static_cast<int>(pos);
  chng_attr(menu->r1, col, col + width - 1, newat, oldat);
}

static void hbar_move(const menu_t* menu, unsigned int from, unsigned int to, unsigned char* newat,
                      unsigned char* oldat) {
  hbar(menu, from, oldat, newat);
  hbar(menu, to, newat, oldat);
}

unsigned int h_cur_ctrl(menu_t* menu) {
  unsigned char newat[kBarCols];
  unsigned char oldat[kBarCols];
  unsigned int pos = 0;

  int width = menu->d1;
  if (width < 0) width = 0;
  if (width > kBarCols) width = kBarCols;
  fill_arrays(menu, width, newat, oldat);
  hbar(menu, pos, newat, oldat);

  for (;;) {
    if (!plat::kbhit()) continue;
    const int ch = plat::getch();
    if (ch != 0) {
      unsigned int result = 0;
      if (ch == K_ENTER) {
        if (menu->count == 0) return LB_EMPTY_CHOSEN;
        const entry_action f = entry_at(menu, static_cast<int>(pos));
        if (f) result = static_cast<unsigned int>(f(menu, static_cast<int>(pos)));
      } else if (ch == K_ESC) {
        result = escape_result(menu, pos);
      }
      if (ends_menu(menu, &result)) return result;
      continue;
    }

    const int scan = plat::getch();
    const unsigned int last = menu->count > 0 ? static_cast<unsigned int>(menu->count - 1) : 0;
    if (scan == plat::scan::Up || scan == plat::scan::Left) {
      if (menu->count == 0) continue;
      const unsigned int to = pos == 0 ? last : pos - 1;
      hbar_move(menu, pos, to, newat, oldat);
      pos = to;
    } else if (scan == plat::scan::Down || scan == plat::scan::Right) {
      if (menu->count == 0) continue;
      const unsigned int to = pos >= last ? 0 : pos + 1;
      hbar_move(menu, pos, to, newat, oldat);
      pos = to;
    } else if (scan >= plat::scan::F1 && scan <= plat::scan::F10) {
      function_key(menu, scan);
    }
  }
}

// ---- the entry point ---------------------------------------------------------

// The horizontal bar runs on the caller's screen row; the row's characters
// are put back afterwards in the attribute of its last cell.
static int run_bar(menu_t* menu) {
  char saved[plat::kCols + 1];
  unsigned char attr = 0;
  cgetstr(menu->r1, menu->c1, menu->c2, saved, &attr);
  make_menu_line(menu);
  const int result = static_cast<int>(h_cur_ctrl(menu));
  // Cell by cell, so that a 0 byte on the row does not end the restore.
  for (int col = menu->c1; col <= menu->c2; ++col) {
    setcur(menu->r1, col);
    cputch(saved[col - menu->c1], attr);
  }
  return result;
}

int lightbus(menu_t* menu, const char* name, unsigned int menutype) {
  if (menu->c1 < 0 || menu->r1 < 0 || menu->c2 >= plat::kCols || menu->r2 >= plat::kRows)
    return LB_OFF_SCREEN;
  if ((menutype & MENU_KIND_BITS) == 0) return LB_NO_KIND;
  if ((menutype & MENU_VERTICAL) == 0) return run_bar(menu);

  // The rectangle and margins as the caller stored them; they come back
  // on return whatever happened in between.
  const int16_t r1 = menu->r1, c1 = menu->c1, r2 = menu->r2, c2 = menu->c2;
  const int16_t tmarg = menu->tmarg, bmarg = menu->bmarg;

  if (menu->r2 - menu->r1 < menu->d2 - menu->d1) return LB_VIEW_TOO_LONG;
  if (menu->r2 - menu->r1 < 2) return LB_TOO_FEW_ROWS;

  const bool windowed = (menutype & (MENU_DRAW_ONLY | MENU_NO_WINDOW)) == 0;
  win w;
  zerofill(reinterpret_cast<char*>(&w), static_cast<int>(sizeof w));
  if (windowed) {
    w.tlx = r1;
    w.tly = c1;
    w.brx = r2;
    w.bry = c2;
    w.saveit = 1;
    w.makeit = 1;
    w.bordercolor = menu->bordercolor;
    w.windowcolor = menu->windowcolor;
    w.attrib = menu->windowcolor | 0x0F;
    if (name) std::strncpy(w.title, name, sizeof w.title - 1);
    if (menutype & MENU_TITLE_ROW) {
      part_box(menu->windowcolor, menu->bordercolor, 1, &w.saveaddr, r1, c1, r2, c2, r1 + 2, -1,
               -1);
      --menu->tmarg;
      --menu->bmarg;
      menu->r1 = static_cast<int16_t>(menu->r1 + 2);
      const int len = static_cast<int>(std::strlen(w.title));
      cputstr(r1 + 1, (c1 + c2 - len) / 2 + 1, w.title, w.attrib);
    } else {
      box(&w);
    }
  }

  menu->r1 = static_cast<int16_t>(menu->r1 + menu->tmarg);
  menu->r2 = static_cast<int16_t>(menu->r2 - menu->bmarg);
  menu->c1 = static_cast<int16_t>(menu->c1 + menu->lmarg);
  menu->c2 = static_cast<int16_t>(menu->c2 - menu->rmarg);

  int result = 0;
  if ((menutype & MENU_DRAW_ONLY) == 0) result = static_cast<int>(v_cur_ctrl(menu));
  if (menutype & (MENU_DRAW_ONLY | MENU_NO_WINDOW)) update_disp(menu);

  menu->r1 = r1;
  menu->c1 = c1;
  menu->r2 = r2;
  menu->c2 = c2;
  if (windowed) {
    w.makeit = 0;
    box(&w);
  }
  menu->tmarg = tmarg;
  menu->bmarg = bmarg;
  return result;
}
