// Text output into a window: margins, deferred wrapping, line breaks and
// scrolling of the inside at the bottom margin.
#include "ui/ui.h"

// L = tly + lmarg is the first text column, R = bry - rmarg the wrap column,
// B = brx - bmarg the last text row. A character that lands in the last text
// column breaks the line only when the next one arrives.
void waddch(win* w, char ch) {
  const int first = w->tly + w->lmarg, wrap = w->bry - w->rmarg, last = w->brx - w->bmarg;
  if (w->row == last && w->col == wrap) {
    scroll(w);
    w->col = static_cast<int16_t>(first);
  } else if (w->col == wrap) {
    w->col = static_cast<int16_t>(first);
    ++w->row;
  }
  if (ch == '\n' || ch == '\r') {  // both start a new line
    if (w->row == last)
      scroll(w);
    else
      ++w->row;
    w->col = static_cast<int16_t>(first);
    setcur(w->row, w->col);
    return;
  }
  setcur(w->row, w->col);
  cputch(ch, w->bordercolor);
  ++w->col;
  setcur(w->row, w->col);
}

void waddstr(win* w, const char* str) {
  for (; *str != '\0'; ++str) waddch(w, *str);
}
