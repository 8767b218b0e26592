// The text-mode toolkit: screen primitives and colours, windows and shadows,
// light-bar menus, the field editor, the yes/no dialog, the clock and the
// busy indicator. Records are plain data; operations return small integers.
#pragma once
#include <atomic>
#include <cstdint>
#include <span>

#include "platform/video.h"

// ---- keys --------------------------------------------------------------------
// Keys as the console gives them: an ordinary key is its character code, an
// extended key K_EXTENDED followed by its scan code (plat::scan).
inline constexpr int K_EXTENDED = 0x00;
inline constexpr int K_BACKSPACE = 0x08;
inline constexpr int K_ENTER = 0x0D;
inline constexpr int K_ESC = 0x1B;

// ---- light-bar menus: kinds and results -------------------------------------
// lightbus's menutype: any of the four low bits makes a menu; without
// MENU_VERTICAL it is the horizontal bar on the caller's row.
inline constexpr unsigned int MENU_KIND_BITS = 0x0F;
inline constexpr unsigned int MENU_BAR = 0x01;
inline constexpr unsigned int MENU_VERTICAL = 0x02;
inline constexpr unsigned int MENU_DRAW_ONLY = 0x04;  // drawn, no keys read
inline constexpr unsigned int MENU_NO_WINDOW = 0x08;  // entries only, no frame
inline constexpr unsigned int MENU_TITLE_ROW = 0x10;  // title on a row of its own
// The menus of the program: framed, with the title in its own row.
inline constexpr unsigned int MENU_TITLED = MENU_VERTICAL | MENU_TITLE_ROW;

// What a menu ends with, besides the value of an entry's function.
inline constexpr int LB_EMPTY_CHOSEN = 0x01;    // Enter or a letter on an empty menu
inline constexpr int LB_ASK_EXIT = 0x40;        // from a function: ask "EXIT?" first
inline constexpr int LB_LEFT = 0x80;            // left with Esc (or Yes to "EXIT?")
inline constexpr int LB_OFF_SCREEN = 0x101;     // the rectangle leaves the screen
inline constexpr int LB_NO_KIND = 0x102;        // menutype has no kind bit
inline constexpr int LB_VIEW_TOO_LONG = 0x104;  // d2 - d1 more than the rows
inline constexpr int LB_TOO_FEW_ROWS = 0x105;   // no room for the entry area

// yesno's answer for Yes (No is 0).
inline constexpr unsigned int YESNO_YES = 0x80;

// ---- records -------------------------------------------------------------

// A framed window. tlx/brx are rows, tly/bry columns; rectangles include
// both edges.
struct win {
  int16_t tlx, tly, brx, bry;
  int16_t lmarg, rmarg, tmarg, bmarg;
  int16_t bclear;     // 0: double-line frame; else a frame of blanks
  int16_t saveit;     // save the cells under the window while it is shown
  uint8_t* saveaddr;  // save-under buffer while shown
  int16_t makeit;     // box(): non-zero draws, 0 removes
  int16_t style;
  uint8_t bordercolor;  // frame, and text written by waddch
  uint8_t windowcolor;  // inside blanks and scrolled-in lines
  int16_t row, col;     // text position, absolute screen coordinates
  char title[plat::kCols + 1];
  uint8_t attrib;  // title attribute
};

struct menu_t;
typedef int (*entry_action)(menu_t* menu, int pos);

// A menu holds up to ten entries of up to 80 characters, and one slot for
// each of the function keys F1 to F10.
inline constexpr int MENU_ENTRIES = 10;
inline constexpr int MENU_NAME_CHARS = 80;
inline constexpr int MENU_HOTKEYS = 10;

struct entry_func {
  char name[MENU_NAME_CHARS + 1];
  entry_action func;
  char func_char;
};

struct hotkey_func {
  int16_t valid;  // 1: in use
  int (*func)();
};

// What Esc does in a menu (menu_t::howesc); any other value leaves it to
// the menu's esc_func.
inline constexpr int16_t MENU_ESC_LEAVES = 0;     // the menu ends with LB_LEFT
inline constexpr int16_t MENU_ESC_ASKS_EXIT = 1;  // "EXIT?" first

struct menu_t {
  int16_t r1, c1, r2, c2;
  int16_t rmarg, lmarg, tmarg, bmarg;
  int16_t d1, d2;
  entry_action del_func;
  entry_action ins_func;
  entry_action ret_func;
  int16_t howesc;  // MENU_ESC_LEAVES, MENU_ESC_ASKS_EXIT, else esc_func decides
  entry_action esc_func;
  const char* emptyfill;
  uint8_t windowcolor, bordercolor, normaltextcolor, selectedtextcolor;
  int16_t count;
  entry_func nf[MENU_ENTRIES];
  int16_t hotkeys;
  hotkey_func hotf[MENU_HOTKEYS];
};

// A one-line input field.
struct sed_t {
  uint16_t value;
  uint16_t echo;
  uint16_t rdwr;
  char data[132];
  int16_t row, col;
  int16_t result_col;
  uint8_t attrib;
  uint16_t allvalid;
  char validSet[128];
  char invalidSet[128];
  char returnSet[128];
  char escapeSet[128];
  char bscSet[128];
  uint16_t MaxLength;
};

// ---- screen primitives and colours --------------------------------------
extern uint8_t (&fcolor)[16];
extern uint8_t (&bcolor)[16];
// The colour tables as loaded (undoes initcolors).
void colors_reset_state();

int isitmono();
int getvideomode();
void videomode(unsigned char mode);
void initcolors();
void cur_on_off(unsigned int onflag);
void setcur(int row, int col);
void getcur(int* row, int* col);
void cgetch(char* ch, unsigned char* attr);
void cputch(char ch, unsigned char attr);
void cputchs(char ch, unsigned char attr, unsigned int count);
void cputstr(int row, int col, const char* str, unsigned char attr);
void cgetstr(int row, int col1, int col2, char* str, unsigned char* attr);
void chng_attr(int row, int col1, int col2, unsigned char* p_new_attr, unsigned char* p_old_attr);
void h_line(int row, int col1, int col2, char ch, unsigned char attr);
void v_line(int col, int row1, int row2, char filler, unsigned char attr);
void term_line(int row1, int col1, int row2, int col2, char ch, char ch1, char ch2,
               unsigned char attr);
void scrollup(int row1, int row2, int col1, int col2, unsigned int cnt, unsigned char attr);
void scroll(win* w);
// Clears n bytes from p (none when n is not positive).
int zerofill(char* p, int n);

// ---- windows and shadows --------------------------------------------------
// A window's rectangle: rows tlx to brx, columns tly to bry.
struct winrect {
  int16_t tlx, tly, brx, bry;
};

void box(win* w);
void placewin(win* w, winrect r);
// Frame, inside and title in one colour.
void wincolour(win* w, unsigned char colour);
// Saved under and drawn; closewin removes it and puts the cells back.
void openwin(win* w);
void closewin(win* w);
// The same with the drop shadow: drawn after the window, removed after it.
// The window keeps its rectangle until it is closed.
void openpopup(win* w);
void closepopup(win* w);
void waddch(win* w, char ch);
void waddstr(win* w, const char* str);
// Rows of horizontal dividers, then columns of vertical dividers, each list
// ended by -1.
void part_box(unsigned char windowcolor, unsigned char bordercolor, unsigned int sv_nsv,
              uint8_t** save, int row1, int col1, int row2, int col2, ...);
// The same with the two lists given whole (no -1 terminators).
void part_box(unsigned char windowcolor, unsigned char bordercolor, unsigned int sv_nsv,
              uint8_t** save, int row1, int col1, int row2, int col2, std::span<const int> rows,
              std::span<const int> cols);
// Frees the save-under buffers of every window still shown (a run that ended
// with windows up). Their records must not be removed afterwards.
void release_saveunders();

extern uint8_t Shades[400];
int shadow(int r1, int r2, int c1, int c2);
int remshadow(int r1, int r2, int c1, int c2);
// No shadow shown and Shades cleared, as at load.
void shadow_reset_state();

// ---- light-bar menus --------------------------------------------------------
int lightbus(menu_t* menu, const char* name, unsigned int menutype);
unsigned int v_cur_ctrl(menu_t* menu);
unsigned int h_cur_ctrl(menu_t* menu);
void make_menu_line(menu_t* menu);
int change_curposn(menu_t* menu, int selno, unsigned int* npos, unsigned char* newat,
                   unsigned char* oldat);
void update_disp(menu_t* menu);

// ---- field editor -----------------------------------------------------------
int sed(sed_t* psed);
void expand(char* outstr, const char* instr);

// ---- yes/no dialog ------------------------------------------------------------
unsigned int yesno(const char* str, unsigned char windowcolor, unsigned char bordercolor,
                   unsigned char normaltextcolor, unsigned char selectedtextcolor, int row1,
                   int col1, int row2, int col2);
int yes_select(menu_t* menu, int pos);
int no_select(menu_t* menu, int pos);

// ---- clock and busy indicator ---------------------------------------------------
int DispDate(unsigned char fcolor, unsigned char bcolor);
int DispTime(unsigned char fcolor, unsigned char bcolor);
extern const char* const wdays[7];    // "Sun" .. "Sat"
extern const char* const months[12];  // "Jan" .. "Dec"
void movingline(int row, int col, unsigned char attrnew, unsigned int cur);
// Busy indicator state, shared with the timer-tick hook (MyTimer): the next
// character of arr, the cell and attribute it draws in, the tick counter
// (0 to 5) and the hook that was installed before the indicator started.
extern std::atomic<uint16_t> curch;
extern const char arr[4];
extern std::atomic<int16_t> IndicatorRow, IndicatorCol, IndicatorAttr;
extern std::atomic<uint16_t> TickCounter;
extern std::atomic<void (*)()> SavedTimerVector;
// The indicator's timer-tick hook (vector 1Ch): SetTimerISR starts the
// indicator in a cell or moves it, RestoreTimerISR puts the earlier hook back.
void SetTimerISR(int16_t row, int16_t col, int16_t attr);
void RestoreTimerISR();
void MyTimer();

// Load-time values of every toolkit variable (colour tables, indicator
// state); a run of the program starts from them.
void ui_reset_state();
