#include "ui/ui.h"

// One line up inside the window's frame; the margins play no part.
void scroll(win* w) { scrollup(w->tlx + 1, w->brx - 1, w->tly + 1, w->bry - 1, 1, w->windowcolor); }
