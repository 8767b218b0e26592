// The format command: Enter on a line of the partition list. Opens the
// format window, refuses what may not be formatted, asks y/n, runs the
// formatter and reports how it went.
#include "app/app.h"
#include "app/fatlayout.h"
#include "app/partition_table.h"
#include "app/screens.h"
#include "controller/controller.h"
#include "platform/keyboard.h"

namespace {

// Why a partition cannot take a volume, as two lines from (14, 28); null
// when it can.
const char* const* FormatRefusal(uint8_t slot) {
  static const char* const kForeignEntry[2] = {"Entry written by another program:",
                                               "formatting refused"};
  static const char* const kTooLarge[2] = {"Partition too large for FAT16:", "formatting refused"};
  static const char* const kBadRange[2] = {"Partition cylinders out of range:",
                                           "formatting refused"};
  static const char* const kOverGpt[2] = {"Partition lies over a GPT partition:",
                                          "formatting refused"};
  // A GPT partition that block 0 does not name, or names in a copied entry,
  // holds data that a volume written here would destroy.
  if (!FenceFree(&OpenDiskFence, MyPartitions[slot].StartCyl, MyPartitions[slot].EndCyl))
    return kOverGpt;
  // Only an entry in this system's own encoding lies where its cylinder
  // numbers say; formatting any other from those numbers would write over
  // whatever really lies there.
  if (!IsOwnPartitionEntry(&BootSector->Partition[slot])) return kForeignEntry;
  FatLayout layout;
  switch (ComputeFatLayout(MyPartitions[slot].StartCyl, MyPartitions[slot].EndCyl,
                           MyPartitions[slot].OSType, &layout)) {
    case FAT_LAYOUT_OK:
      return nullptr;
    case FAT_LAYOUT_TOO_LARGE:
      return kTooLarge;
    default:
      return kBadRange;
  }
}

// Row 24 while the question is up: the keys that answer it, not the list's.
constexpr char kAnswerLine[] =
    "         <Y>  Format the partition     <N> or <ESC>  Do not format              ";
static_assert(sizeof kAnswerLine - 1 == plat::kCols);

// The help line's cells, each with its own attribute, kept while the
// question covers them.
struct HelpLineCells {
  char ch[plat::kCols];
  unsigned char attr[plat::kCols];
};

void KeepHelpLine(HelpLineCells* kept) {
  for (int col = 0; col < plat::kCols; col++) {
    setcur(kHelpLineRow, col);
    cgetch(&kept->ch[col], &kept->attr[col]);
  }
}

void PutBackHelpLine(const HelpLineCells* kept) {
  for (int col = 0; col < plat::kCols; col++) {
    setcur(kHelpLineRow, col);
    cputch(kept->ch[col], kept->attr[col]);
  }
}

// The warning and the y/n prompt; 1 for yes. Every byte is judged on its
// own, the two bytes of an extended key included. Esc answers No, as it
// closes every other window: a stray Enter followed by the usual way out
// must never format.
int AskYesNo(unsigned char attr) {
  HelpLineCells kept;
  KeepHelpLine(&kept);
  ShowHelpLine(kAnswerLine);
  cputstr(13, 26, "        FORMAT PARTITION     ", attr);
  cputstr(15, 26, "WARNING: Existing data will be lost!", attr);
  cputstr(16, 26, "Continue Anyway ? (y/n) ", attr);
  setcur(16, 50);
  cur_on_off(1);
  int done;
  for (;;) {
    setcur(16, 50);
    const int ch = plat::getch();
    if (ch == 'y' || ch == 'Y' || ch == 'n' || ch == 'N') {
      cputch(static_cast<char>(ch), attr);
      done = ch == 'y' || ch == 'Y';
      break;
    }
    if (ch == K_ESC) {
      done = 0;
      break;
    }
  }
  cur_on_off(0);
  PutBackHelpLine(&kept);
  return done;
}

void BlankPrompt(unsigned char attr) {
  cputstr(13, 26, "                            ", attr);
  cputstr(15, 26, "                                    ", attr);
  cputstr(16, 26, "                        ", attr);
}

}  // namespace

int format_part(menu_t* /*menu*/, int pos) {
  const unsigned char attr = HelpLineColour();

  const ModalWindow modal{&msgwin, {12, 24, 18, 66}, attr, MODAL_KEEP_HELPLINE, &MSGWIN_RECT};
  OpenModal(modal);

  const uint8_t CurrentPos = PartitionPos[pos];
  LocalPartitionInfo& slot = MyPartitions[CurrentPos];

  if (!IsFormattableType(slot.OSType)) {
    msgwin.row = 14;
    msgwin.col = 28;
    waddstr(&msgwin, "Formatting of ONLY VEXA Type or DOS     Partitions is allowed");
  } else if (const char* const* refusal = FormatRefusal(CurrentPos)) {
    cputstr(14, 28, refusal[0], attr);
    cputstr(15, 28, refusal[1], attr);
  } else if (AskYesNo(attr)) {
    BlankPrompt(attr);
    cputstr(15, 28, "Formatting Partition...", attr);
    cputstr(16, 50, " ", attr);
    if (formatpartition(slot.StartCyl, slot.EndCyl, slot.OSType) == FORMAT_DONE) {
      slot.Created = 0;
      cputstr(15, 28, "Formatting Done...     ", attr);
    } else {
      // The partition keeps its mark: it still needs a format.
      cputstr(15, 28, "Formatting FAILED: disk write error", attr);
    }
  } else {
    BlankPrompt(attr);
    cputstr(15, 28, "User Aborted            ", attr);
    cputstr(16, 50, " ", attr);
  }

  WaitEscape(17, attr);

  CloseModal(modal);
  // An adapter lost during the format ends the list: nothing more reaches
  // its disks.
  return AdapterAvailable(CurrentController) ? 0 : 1;
}
