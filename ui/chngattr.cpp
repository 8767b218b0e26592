#include "ui/ui.h"

// Re-colours row `row` from col1 to col2 and keeps the characters; the old
// attributes go into p_old_attr, one byte a column. Calling it again with
// the arrays swapped puts the row back.
void chng_attr(int row, int col1, int col2, unsigned char* p_new_attr, unsigned char* p_old_attr) {
  for (int col = col1; col <= col2; ++col) {
    char ch = 0;
    setcur(row, col);
    cgetch(&ch, p_old_attr++);
    cputch(ch, *p_new_attr++);
  }
}
