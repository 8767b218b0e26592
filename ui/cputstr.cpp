#include "ui/ui.h"

// Writes a string to the right of (row, col), one cell per byte: no byte is
// a control character and nothing wraps. The cursor ends on the last cell
// written (and stays where it was for an empty string).
void cputstr(int row, int col, const char* str, unsigned char attr) {
  for (; *str != '\0'; ++str, ++col) {
    setcur(row, col);
    cputch(*str, attr);
  }
}
