#include <utility>

#include "ui/ui.h"

// `ch` along row `row` from the lesser column to the greater, both included.
void h_line(int row, int col1, int col2, char ch, unsigned char attr) {
  if (col2 < col1) std::swap(col1, col2);
  for (int col = col1; col <= col2; ++col) {
    setcur(row, col);
    cputch(ch, attr);
  }
}
