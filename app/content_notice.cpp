// The read-only notices of the partition list.
#include "app/content_notice.h"

#include <cstdio>

namespace {

// The message window, one line taller: title, finding, consequence, action.
inline constexpr winrect kNoticeRect{11, 22, 17, 58};

// Gives `text` centred in the window's 35 columns.
const char* Centred(const char* text, char* line, int size) {
  const int width = kNoticeRect.bry - kNoticeRect.tly - 1;
  int len = 0;
  while (text[len] != '\0' && len < width) len++;
  std::snprintf(line, static_cast<size_t>(size), "%*s%.*s", (width - len) / 2, "", len, text);
  return line;
}

// The notice: what makes the table read-only, and why; waits for Esc.
void ReadOnlyNotice(const char* title, const char* finding) {
  const unsigned char alert = fcolor[15] | bcolor[4];
  char line[64];

  const ModalWindow modal{&msgwin, kNoticeRect, alert, MODAL_SAVE_HELPLINE, &MSGWIN_RECT};
  OpenModal(modal);

  const int col = kNoticeRect.tly + 1;
  cputstr(12, col, Centred(title, line, sizeof line), alert);
  cputstr(13, col, Centred(finding, line, sizeof line), alert);
  cputstr(14, col, Centred("Partition Table Read-Only", line, sizeof line), alert);
  cputstr(16, col, Centred("Press ESC to continue", line, sizeof line), alert);
  getescape();

  CloseModal(modal);
}

}  // namespace

void ContentNotice(const DiskContent* content) {
  char found[64];
  ReadOnlyNotice("Disk Holds Data", DiskContentText(content, found, sizeof found));
}

void WriteProtectNotice() { ReadOnlyNotice("Image Is Read-Only", "The disk refuses writes"); }

int readonly_refusal(menu_t* /*menu*/, int /*pos*/) {
  message("Partition Table Read-Only", kPressEscToContinue);
  return 0;
}
