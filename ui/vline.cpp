#include <utility>

#include "ui/ui.h"

// `filler` down column `col` from the lesser row to the greater, both
// included. The column comes first.
void v_line(int col, int row1, int row2, char filler, unsigned char attr) {
  if (row2 < row1) std::swap(row1, row2);
  for (int row = row1; row <= row2; ++row) {
    setcur(row, col);
    cputch(filler, attr);
  }
}
