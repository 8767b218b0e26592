// A window record as the program's dialogs build one: zero-filled, then the
// rectangle, margins 1, saved under, double frame.
#pragma once
#include <cstring>

#include "ui/ui.h"

namespace ztest {

inline win window(int tlx, int tly, int brx, int bry, const char* title = "") {
  win w;
  zerofill(reinterpret_cast<char*>(&w), static_cast<int>(sizeof w));
  w.tlx = static_cast<int16_t>(tlx);
  w.tly = static_cast<int16_t>(tly);
  w.brx = static_cast<int16_t>(brx);
  w.bry = static_cast<int16_t>(bry);
  w.lmarg = w.rmarg = w.tmarg = w.bmarg = 1;
  w.makeit = 1;
  w.saveit = 1;
  w.style = 1;
  w.bordercolor = 0x71;
  w.windowcolor = 0x1F;
  w.attrib = 0x74;
  std::strncpy(w.title, title, sizeof w.title - 1);
  return w;
}

inline void take_down(win& w) {
  w.makeit = 0;
  box(&w);
}

}  // namespace ztest
