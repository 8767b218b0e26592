// The partitioned box: a framed window divided by lines across and down.
#include <cstdarg>

#include "ui/ui.h"

namespace {

// The frame: a double-lined window without title, saved under when sv_nsv
// is set; its buffer (or nullptr) goes to *save.
void part_frame(unsigned char windowcolor, unsigned char bordercolor, unsigned int sv_nsv,
                uint8_t** save, int row1, int col1, int row2, int col2) {
  win w;
  zerofill(reinterpret_cast<char*>(&w), static_cast<int>(sizeof w));
  w.tlx = static_cast<int16_t>(row1);
  w.tly = static_cast<int16_t>(col1);
  w.brx = static_cast<int16_t>(row2);
  w.bry = static_cast<int16_t>(col2);
  w.makeit = 1;
  w.saveit = sv_nsv ? 1 : 0;
  w.windowcolor = windowcolor;
  w.bordercolor = bordercolor;
  box(&w);
  if (save) *save = w.saveaddr;
}

bool inside(int v, int lo, int hi) { return v > lo && v < hi; }

void across(int row, int col1, int col2, unsigned char attr) {
  term_line(row, col1, row, col2, '\xCD', '\xCC', '\xB9', attr);
}

void down(int col, int row1, int row2, unsigned char attr) {
  term_line(row1, col, row2, col, '\xBA', '\xCB', '\xCA', attr);
}

void crossing(int row, int col, unsigned char attr) {
  setcur(row, col);
  cputch('\xCE', attr);
}

}  // namespace

// After col2: the rows of the horizontal dividers, ended by -1, then the
// columns of the vertical dividers, ended by -1. Values on or outside the
// frame are skipped.
void part_box(unsigned char windowcolor, unsigned char bordercolor, unsigned int sv_nsv,
              uint8_t** save, int row1, int col1, int row2, int col2, ...) {
  part_frame(windowcolor, bordercolor, sv_nsv, save, row1, col1, row2, col2);
  va_list ap;
  va_start(ap, col2);
  va_list rows;
  va_copy(rows, ap);
  for (int row = va_arg(ap, int); row != -1; row = va_arg(ap, int))
    if (inside(row, row1, row2)) across(row, col1, col2, bordercolor);
  for (int col = va_arg(ap, int); col != -1; col = va_arg(ap, int)) {
    if (!inside(col, col1, col2)) continue;
    down(col, row1, row2, bordercolor);
    va_list again;
    va_copy(again, rows);
    for (int row = va_arg(again, int); row != -1; row = va_arg(again, int))
      if (inside(row, row1, row2)) crossing(row, col, bordercolor);
    va_end(again);
  }
  va_end(rows);
  va_end(ap);
}

void part_box(unsigned char windowcolor, unsigned char bordercolor, unsigned int sv_nsv,
              uint8_t** save, int row1, int col1, int row2, int col2, std::span<const int> rows,
              std::span<const int> cols) {
  part_frame(windowcolor, bordercolor, sv_nsv, save, row1, col1, row2, col2);
  for (int row : rows)
    if (inside(row, row1, row2)) across(row, col1, col2, bordercolor);
  for (int col : cols) {
    if (!inside(col, col1, col2)) continue;
    down(col, row1, row2, bordercolor);
    for (int row : rows)
      if (inside(row, row1, row2)) crossing(row, col, bordercolor);
  }
}
