// Drawing and removing a framed window, with the save-under of the cells it
// covers.
#include <cstdlib>
#include <cstring>
#include <span>

#include "platform/video.h"
#include "ui/ui.h"

namespace {

constexpr char kTopLeft = '\xC9', kTopRight = '\xBB', kBottomRight = '\xBC', kBottomLeft = '\xC8',
               kAcross = '\xCD', kDown = '\xBA';

// A save-under buffer: this header, then the cells of the rectangle as drawn
// (character, attribute), row by row; saveaddr points at the cells. The
// header keeps the rectangle the cells came from, so removal puts back
// exactly those cells whatever the record says by then, and links every
// buffer still out so that a reset can free the buffers of windows left up.
struct SaveUnder {
  SaveUnder* prev;
  SaveUnder* next;
  int tlx, tly, brx, bry;
  size_t bytes;
};
constexpr size_t kHeader = (sizeof(SaveUnder) + 15) / 16 * 16;

SaveUnder* g_out = nullptr;  // buffers of windows now shown

// Only the low byte of a coordinate reaches the screen, so no rectangle that
// can show needs more than 256 x 256 cells.
constexpr long kMaxSide = 256;

SaveUnder* header_of(uint8_t* cells) { return reinterpret_cast<SaveUnder*>(cells - kHeader); }
uint8_t* cells_of(SaveUnder* s) { return reinterpret_cast<uint8_t*>(s) + kHeader; }

void unlink(SaveUnder* s) {
  if (s->prev)
    s->prev->next = s->next;
  else
    g_out = s->next;
  if (s->next) s->next->prev = s->prev;
}

// Copies the rectangle out into a new buffer; nullptr when the rectangle is
// empty or too large, or the heap has no room (the window then shows without
// a save-under and its removal blanks it).
uint8_t* save_rectangle(const win* w) {
  const long rows = long{w->brx} - w->tlx + 1, cols = long{w->bry} - w->tly + 1;
  if (rows <= 0 || cols <= 0 || rows > kMaxSide || cols > kMaxSide) return nullptr;
  const size_t bytes = static_cast<size_t>(rows * cols * 2);
  auto* s = static_cast<SaveUnder*>(std::malloc(kHeader + bytes));
  if (!s) return nullptr;
  *s = SaveUnder{nullptr, g_out, w->tlx, w->tly, w->brx, w->bry, bytes};
  if (g_out) g_out->prev = s;
  g_out = s;
  plat::video_copy_out(s->tlx, s->tly, s->brx, s->bry, std::span<uint8_t>(cells_of(s), bytes));
  return cells_of(s);
}

void restore_rectangle(uint8_t* cells) {
  SaveUnder* s = header_of(cells);
  plat::video_copy_in(s->tlx, s->tly, s->brx, s->bry,
                      std::span<const uint8_t>(cells_of(s), s->bytes));
  unlink(s);
  std::free(s);
}

void put(int row, int col, char ch, unsigned char attr) {
  setcur(row, col);
  cputch(ch, attr);
}

void draw_frame(const win* w) {
  const unsigned char a = w->bordercolor;
  if (w->bclear == 0) {
    put(w->tlx, w->tly, kTopLeft, a);
    if (w->tly + 1 <= w->bry - 1) h_line(w->tlx, w->tly + 1, w->bry - 1, kAcross, a);
    put(w->tlx, w->bry, kTopRight, a);
    if (w->tlx + 1 <= w->brx - 1) v_line(w->bry, w->tlx + 1, w->brx - 1, kDown, a);
    put(w->brx, w->bry, kBottomRight, a);
    if (w->tly + 1 <= w->bry - 1) h_line(w->brx, w->tly + 1, w->bry - 1, kAcross, a);
    put(w->brx, w->tly, kBottomLeft, a);
    if (w->tlx + 1 <= w->brx - 1) v_line(w->tly, w->tlx + 1, w->brx - 1, kDown, a);
  } else {
    h_line(w->tlx, w->tly, w->bry, ' ', a);
    v_line(w->bry, w->tlx, w->brx, ' ', a);
    h_line(w->brx, w->tly, w->bry, ' ', a);
    v_line(w->tly, w->tlx, w->brx, ' ', a);
  }
}

// Centred on the top frame row: from column (tly + bry - L) / 2 + 1, the
// division unsigned. A title longer than the window is not cut.
void draw_title(const win* w) {
  const size_t len = strnlen(w->title, sizeof w->title);
  if (len == 0) return;
  const int start = static_cast<uint16_t>(w->tly + w->bry - static_cast<int>(len)) / 2 + 1;
  for (size_t i = 0; i < len; ++i) put(w->tlx, start + static_cast<int>(i), w->title[i], w->attrib);
}

}  // namespace

void box(win* w) {
  if (w->makeit) {
    if (w->saveit) w->saveaddr = save_rectangle(w);
    scrollup(w->tlx, w->brx, w->tly, w->bry, 0, w->windowcolor);
    draw_frame(w);
    draw_title(w);
    return;
  }
  if (w->saveit && w->saveaddr) {
    restore_rectangle(w->saveaddr);
    w->saveaddr = nullptr;  // the buffer is gone; a second removal blanks
  } else {
    scrollup(w->tlx, w->brx, w->tly, w->bry, 0, w->windowcolor);
  }
}

void release_saveunders() {
  while (g_out) {
    SaveUnder* s = g_out;
    unlink(s);
    std::free(s);
  }
}
