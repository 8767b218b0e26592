// The drop shadow shared by the dialogs: an L-shaped strip left of and below
// a window blanked in black, with the cells it covers kept in Shades.
#include "ui/ui.h"

uint8_t Shades[400];

namespace {

constexpr int kMaxCells = sizeof Shades / 2;

// The shadow now up: its four values and how many cells Shades holds.
struct Shown {
  bool up;
  int r1, r2, c1, c2;
};
Shown g_shown{};

// Column c1 from r1 down to r2, then row r2 from c1 + 1 to c2: the order in
// which the cells sit in Shades. A strip longer than Shades holds is cut at
// 200 cells; the cells past the cut are left as they are.
template <typename Visit>
void walk(int r1, int r2, int c1, int c2, Visit visit) {
  int n = 0;
  for (int r = r1; r <= r2 && n < kMaxCells; ++r) visit(r, c1, n++);
  for (int c = c1 + 1; c <= c2 && n < kMaxCells; ++c) visit(r2, c, n++);
}

}  // namespace

// One shadow at a time: while one is up, another is not drawn (so the first
// can still be put back).
int shadow(int r1, int r2, int c1, int c2) {
  if (g_shown.up) return 0;
  g_shown = Shown{true, r1, r2, c1, c2};
  walk(r1, r2, c1, c2, [](int row, int col, int n) {
    char ch = 0;
    setcur(row, col);
    cgetch(&ch, &Shades[2 * n + 1]);
    Shades[2 * n] = static_cast<uint8_t>(ch);
    cputch(' ', 0x00);
  });
  return 0;
}

// Puts back the cells of the shadow drawn with the same four values; any
// other call (no shadow up, other values) changes nothing.
int remshadow(int r1, int r2, int c1, int c2) {
  if (!g_shown.up || g_shown.r1 != r1 || g_shown.r2 != r2 || g_shown.c1 != c1 || g_shown.c2 != c2)
    return 0;
  g_shown.up = false;
  walk(r1, r2, c1, c2, [](int row, int col, int n) {
    setcur(row, col);
    cputch(static_cast<char>(Shades[2 * n]), Shades[2 * n + 1]);
  });
  return 0;
}

void shadow_reset_state() {
  g_shown = Shown{};
  for (uint8_t& b : Shades) b = 0;
}
