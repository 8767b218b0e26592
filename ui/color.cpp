// The two colour tables every attribute is built from, and the switch that
// turns them into the monochrome palette.
#include "ui/ui.h"

namespace {

struct ColourTables {
  uint8_t f[16];
  uint8_t b[16];
};

// The tables as loaded. No background ever sets bit 7 (blink): the bright
// indexes stay light grey.
constexpr ColourTables kLoadedColours{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                                      {0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x70, 0x70,
                                       0x70, 0x70, 0x70, 0x70, 0x70, 0x70}};

ColourTables g_colours = kLoadedColours;

}  // namespace

uint8_t (&fcolor)[16] = g_colours.f;
uint8_t (&bcolor)[16] = g_colours.b;

// On a monochrome display every attribute becomes 0x00, 0x07, 0x70 or 0x77;
// on a colour display the tables stay as loaded.
void initcolors() {
  if (!isitmono()) return;
  for (int i = 0; i < 16; ++i) {
    fcolor[i] = i < 7 ? 0x00 : 0x07;
    bcolor[i] = i < 7 ? 0x00 : 0x70;
  }
}

void colors_reset_state() { g_colours = kLoadedColours; }
