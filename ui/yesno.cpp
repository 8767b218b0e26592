// The yes/no question: a two-entry light-bar menu whose title is the
// question, "Yes" on the first entry row and "No" on the second.
#include <cstring>

#include "ui/ui.h"

static constexpr int kYesChosen = 0x10;
static constexpr int kNoChosen = 8;

int yes_select(menu_t*, int) { return kYesChosen; }

int no_select(menu_t*, int) { return kNoChosen; }

// The constant menu every question starts from; the call fills in the
// rectangle, the colours and the function keys.
static menu_t yesno_template() {
  menu_t m{};
  m.rmarg = m.lmarg = m.tmarg = m.bmarg = 2;
  m.d1 = 0;
  m.d2 = 2;
  m.howesc = MENU_ESC_LEAVES;  // Esc leaves the menu at once: the answer is No
  m.emptyfill = "          ";
  m.count = 2;
  std::strcpy(m.nf[0].name, "Yes");
  m.nf[0].func = yes_select;
  m.nf[0].func_char = 'Y';
  std::strcpy(m.nf[1].name, "No");
  m.nf[1].func = no_select;
  m.nf[1].func_char = 'N';
  m.hotkeys = 0;
  return m;
}

static const menu_t kYesNoMenu = yesno_template();

unsigned int yesno(const char* str, unsigned char windowcolor, unsigned char bordercolor,
                   unsigned char normaltextcolor, unsigned char selectedtextcolor, int row1,
                   int col1, int row2, int col2) {
  menu_t menu = kYesNoMenu;
  menu.r1 = static_cast<int16_t>(row1);
  menu.r2 = static_cast<int16_t>(row2);
  menu.c1 = static_cast<int16_t>(col1);
  menu.c2 = static_cast<int16_t>(col2);
  menu.hotkeys = 0;
  menu.windowcolor = windowcolor;
  menu.bordercolor = bordercolor;
  menu.normaltextcolor = normaltextcolor;
  menu.selectedtextcolor = selectedtextcolor;
  return lightbus(&menu, str, MENU_TITLED) == kYesChosen ? YESNO_YES : 0;
}
