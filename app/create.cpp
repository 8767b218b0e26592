// Partition creation: the two entries of the partition type menu. Each
// checks that a partition of its kind may be made, asks for its start and
// end cylinders, validates the range, places it in a free slot, rebuilds the
// list and re-encodes the table in the working copy of block 0.
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "app/partition_table.h"
#include "app/screens.h"

static int digits(uint64_t v) {
  int d = 1;
  while (v >= 10) {
    v /= 10;
    d++;
  }
  return d;
}

// One cylinder field of the dialog, fresh for every call.
static void makefield(sed_t* field, int row, uint32_t value, int width) {
  std::memset(field, 0, sizeof *field);
  field->value = 1;
  field->echo = 1;
  field->rdwr = 1;
  std::snprintf(field->data, sizeof field->data, "%ld", static_cast<long>(value));
  field->row = static_cast<int16_t>(row);
  field->col = static_cast<int16_t>(askpartwin.tly + 18);
  field->result_col = 12;
  field->attrib = HelpLineColour();
  field->allvalid = 0;
  std::strcpy(field->validSet, "0123456789");
  std::strcpy(field->returnSet, "\r\n");
  std::strcpy(field->escapeSet, "\x1B");
  std::strcpy(field->bscSet, "\b");
  field->MaxLength = static_cast<uint16_t>(width);
}

// Decimal value of a field's digits; anything beyond 32 bits reads as the
// largest cylinder number, which no disk has.
static uint32_t fieldvalue(const char* text) {
  uint64_t v = 0;
  for (; *text >= '0' && *text <= '9'; text++) {
    v = v * 10 + static_cast<uint64_t>(*text - '0');
    if (v > 0xFFFFFFFFu) return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(v);
}

// The editing loop of the dialog: both fields until both end with Enter,
// then the confirmation. False when the user leaves with Esc or says No.
static bool askrange(sed_t* localsed1, sed_t* localsed2) {
  for (;;) {
    const int res1 = sed(localsed1);
    cur_on_off(0);
    if (res1 == K_ESC) return false;
    const int res2 = sed(localsed2);
    cur_on_off(0);
    if (res2 == K_ESC) return false;
    if (res1 == K_ENTER && res2 == K_ENTER) break;
  }
  return Confirm("Create Partition ?");
}

// Checks a range typed by the user; shows why when it is refused.
static bool validrange(bool dos, uint32_t N, uint32_t StartCyl, uint32_t EndCyl) {
  switch (CheckNewPartitionRange(MyPartitions, dos, N, StartCyl, EndCyl)) {
    case kRangePastDOSLimit:
      part470mb();
      return false;
    case kRangeInvalid:
      message("Invalid Partition Start/End!", kPressEscToContinue);
      return false;
    case kRangeOverlaps:
      message("Overlapping Partitions! ", kPressEscToContinue);
      return false;
    default:
      return true;
  }
}

static int createpartition(uint8_t type, const char* title) {
  const bool dos = type == kTypeDOS12;
  const uint32_t N = Controllers[CurrentController].DeviceCyl[CurrentDisk];

  if (dos && DOSPartitionSlot(MyPartitions) >= 0) {
    message("DOS Partition Already Exists", kPressEscToContinue);
    return 0;
  }
  CylinderRange offer;
  if (!DefaultPartitionRange(MyPartitions, dos, N, &offer)) {
    message("No Space On Disk ", kPressEscToContinue);
    return 0;
  }
  const uint32_t newstartcyl = offer.StartCyl;
  const uint32_t newendcyl = offer.EndCyl;

  const unsigned char colour = HelpLineColour();
  const int R = askpartwin.tlx, L = askpartwin.tly;
  wincolour(&askpartwin, colour);
  openwin(&askpartwin);

  char text[48];
  cputstr(R + 1, L + 5, title, colour);
  cputstr(R + 2, L + 5,
          "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD",
          colour);
  std::snprintf(text, sizeof text, "Start Cylinder: %ld ", static_cast<long>(newstartcyl));
  cputstr(R + 4, L + 2, text, colour);
  std::snprintf(text, sizeof text, "End Cylinder  : %ld ", static_cast<long>(newendcyl));
  cputstr(R + 6, L + 2, text, colour);

  // Four digits, or as many as the disk's cylinder numbers and the offered
  // start need, so that every cylinder of a large disk can be given.
  int width = digits(N - 1);
  if (digits(newstartcyl) > width) width = digits(newstartcyl);
  if (width < 4) width = 4;
  sed_t localsed1, localsed2;
  makefield(&localsed1, R + 4, newstartcyl, width + 1);
  makefield(&localsed2, R + 6, newendcyl, width + 1);

  if (askrange(&localsed1, &localsed2)) {
    const uint32_t StartCyl = fieldvalue(localsed1.data);
    const uint32_t EndCyl = fieldvalue(localsed2.data);
    if (validrange(dos, N, StartCyl, EndCyl)) {
      const int n = newslot(MyPartitions, StartCyl);
      LocalPartitionInfo& slot = MyPartitions[n];
      // A slot that was empty gets a clean entry, boot indicator off.
      std::memset(&BootSector->Partition[n], 0, sizeof(PartitionEntry));
      slot.OSType = type;
      slot.StartCyl = StartCyl;
      slot.EndCyl = EndCyl;
      slot.Created = 1;
      EncodePartitionTable(BootSector, MyPartitions);
      BuildPartitionList();
    }
  }

  closewin(&askpartwin);
  return 1;
}

int ins_dospart(menu_t* /*menu*/, int /*pos*/) {
  return createpartition(kTypeDOS12, "Create DOS Partition");
}

int ins_vexapart(menu_t* /*menu*/, int /*pos*/) {
  return createpartition(kTypeZIDAZUR, "Create VEXA Partition");
}
