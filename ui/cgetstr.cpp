#include "ui/ui.h"

// Reads row `row` from col1 to col2 inclusive into `str` (col2 - col1 + 2
// bytes with the NUL). `*attr` ends as the attribute of the last cell read
// and is left alone when nothing is read.
void cgetstr(int row, int col1, int col2, char* str, unsigned char* attr) {
  for (int col = col1; col <= col2; ++col) {
    setcur(row, col);
    cgetch(str++, attr);
  }
  *str = '\0';
}
