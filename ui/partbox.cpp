// The partitioned box and the two helpers it draws with.
#include "ui/ui.h"

// A line with end pieces: across when the rows are equal, else down column
// col1; then ch1 at (row1, col1) and ch2 at (row2, col2) over its ends.
void term_line(int row1, int col1, int row2, int col2, char ch, char ch1, char ch2,
               unsigned char attr) {
  if (row1 == row2)
    h_line(row1, col1, col2, ch, attr);
  else
    v_line(col1, row1, row2, ch, attr);
  setcur(row1, col1);
  cputch(ch1, attr);
  setcur(row2, col2);
  cputch(ch2, attr);
}

int bzero(char* p, int n) {
  for (int i = 0; i < n; ++i) p[i] = 0;
  return 0;
}
