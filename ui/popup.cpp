// The life of a dialog window: saved under and drawn, later removed with
// the cells it covered put back; a popup also casts the drop shadow.
#include "ui/ui.h"

namespace {

// The shadow falls one row below and one column left of the window, and
// stops one short of its right edge.
int shadow_r1(const win* w) { return w->tlx + 1; }
int shadow_r2(const win* w) { return w->brx + 1; }
int shadow_c1(const win* w) { return w->tly - 1; }
int shadow_c2(const win* w) { return w->bry - 1; }

}  // namespace

void placewin(win* w, winrect r) {
  w->tlx = r.tlx;
  w->tly = r.tly;
  w->brx = r.brx;
  w->bry = r.bry;
}

void wincolour(win* w, unsigned char colour) {
  w->bordercolor = w->windowcolor = w->attrib = colour;
}

void openwin(win* w) {
  w->makeit = 1;
  w->saveit = 1;
  box(w);
}

void closewin(win* w) {
  w->makeit = 0;
  w->saveit = 1;
  box(w);
}

void openpopup(win* w) {
  openwin(w);
  shadow(shadow_r1(w), shadow_r2(w), shadow_c1(w), shadow_c2(w));
}

void closepopup(win* w) {
  closewin(w);
  remshadow(shadow_r1(w), shadow_r2(w), shadow_c1(w), shadow_c2(w));
}
