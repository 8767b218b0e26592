// Partition creation journeys shared by the creation tests and the
// outside-tool tests: each starts in the partition list of a disk whose
// block 0 holds the given entries, runs key steps (checking a text on the
// screen where asked), and names the list it must end with and the entries
// block 0 must then hold.
#pragma once
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/app_journey.h"

namespace ztest {

using ztest::Entry;
using ztest::own_entry;

struct Step {
  std::string keys;
  int row = -1, col = 0;  // a text expected on the screen once the keys are taken
  std::string text;
};

struct Case {
  const char* name;
  uint32_t cylinders;
  std::vector<std::pair<int, Entry>> before;
  std::vector<Step> steps;
  std::vector<std::string> lines;            // the list afterwards
  std::vector<std::pair<int, Entry>> after;  // entries that differ from `before`
};

// Empties a field of up to eleven cells (the cursor starts on its first
// character) and types `text`.
inline std::string field(const std::string& text) {
  std::string k;
  for (int i = 0; i < 11; ++i) k += "Del ";
  return k + "\"" + text + "\" Enter ";
}
// Both fields, then Yes to "Create Partition ?".
inline std::string range(uint32_t s, uint32_t e) {
  return field(std::to_string(s)) + field(std::to_string(e)) + "Enter";
}
inline const char kDos[] = "Ins Enter ";      // the type menu's first entry
inline const char kZidazur[] = "Ins \"s\" ";  // its hot character S

inline const char kOverlap[] = "Overlapping Partitions! ";
inline const char kInvalid[] = "Invalid Partition Start/End!";

inline Step shows(std::string keys, int row, int col, std::string text) {
  return Step{std::move(keys), row, col, std::move(text)};
}
inline Step message(std::string keys, std::string title) {
  return shows(std::move(keys), 13, 26, std::move(title));
}
inline Step press(std::string keys) { return Step{std::move(keys), -1, 0, {}}; }

// An entry as tools that address by block write it on a large disk: the
// cylinder/head/sector bytes at their maximum (cylinder 1023, head 254,
// sector 63), the block fields telling where it lies.
inline Entry block_addressed(uint8_t type, uint32_t start, uint32_t length) {
  Entry x;
  x.type = type;
  x.start_head = x.end_head = 254;
  x.start_cyl0 = x.end_cyl0 = 0xFF;
  x.start_cyl1 = x.end_cyl1 = 0xFF;
  x.starting_sector = start;
  x.length = length;
  return x;
}

inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

inline std::vector<Case> cases() {
  using namespace std::string_literals;
  const std::string dos = kDos, zid = kZidazur;
  return {
      {"EmptyDiskDefaultsWholeDiskDos",
       1000,
       {},
       {shows(dos, 16, 46, "Start Cylinder: 0 "), shows("", 18, 46, "End Cylinder  : 999 "),
        shows("", 13, 49, "Create DOS Partition"), shows("", 14, 49, std::string(20, '\xCD')),
        press("Enter Enter Enter")},
       {"\xB3  DOS  \xB3   0     999   461"},
       {{0, own_entry(0x04, 0, 999)}}},
      // A DOS partition cannot pass cylinder 1023, so neither does its
      // offered end.
      {"WholeDiskDosOffersUpTo1023",
       1025,
       {},
       {shows(dos, 18, 46, "End Cylinder  : 1023 "), press("Enter Enter Enter")},
       {"\xB3  DOS  \xB3   0     1023  472"},
       {{0, own_entry(0x04, 0, 1023)}}},
      {"DosFreeOnlyPast1023HasNoSpace",
       2000,
       {{0, own_entry(0xFE, 0, 1023)}},
       {message(dos, "No Space On Disk "), press("Esc Esc")},
       {"\xB3ZIDAZUR\xB3   0     1023  472"},
       {}},
      {"WholeDiskZidazur",
       1025,
       {},
       {shows(zid, 13, 49, "Create VEXA Partition"), press("Enter Enter Enter")},
       {"\xB3ZIDAZUR\xB3   0     1024  472"},
       {{0, own_entry(0xFE, 0, 1024)}}},
      {"DefaultStartAfterFirstPartition",
       1000,
       {{0, own_entry(0xFE, 0, 99)}},
       {shows(dos, 16, 46, "Start Cylinder: 100 "), press("Enter Enter Enter")},
       {"\xB3ZIDAZUR\xB3   0     99    46", "\xB3  DOS  \xB3   100   999   415"},
       {{1, own_entry(0x04, 100, 999)}}},
      // The single pass stops at 100, which slot 0 holds: the offer moves
      // to the first free cylinder and is accepted.
      {"DefaultStartPastSlotsOutOfOrder",
       1000,
       {{0, own_entry(0xFE, 100, 199)}, {1, own_entry(0xFE, 0, 99)}},
       {shows(dos, 16, 46, "Start Cylinder: 200 "), press("Enter Enter Enter")},
       {"\xB3ZIDAZUR\xB3   100   199   46", "\xB3ZIDAZUR\xB3   0     99    46",
        "\xB3  DOS  \xB3   200   999   369"},
       {{2, own_entry(0x04, 200, 999)}}},
      // Cylinders 0 to 9 are free, but 100 to 999 is the larger gap.
      {"DefaultTakesTheLargestGap",
       1000,
       {{0, own_entry(0xFE, 10, 99)}},
       {shows(zid, 16, 46, "Start Cylinder: 100 "), shows("", 18, 46, "End Cylinder  : 999 "),
        press("Enter Enter Enter")},
       {"\xB3ZIDAZUR\xB3   10    99    41", "\xB3ZIDAZUR\xB3   100   999   415"},
       {{1, own_entry(0xFE, 100, 999)}}},
      // A gap between two partitions: the offer ends where the next one
      // begins.
      {"DefaultEndsBeforeTheNextPartition",
       1000,
       {{0, own_entry(0xFE, 0, 99)}, {1, own_entry(0xFE, 500, 999)}},
       {shows(zid, 16, 46, "Start Cylinder: 100 "), shows("", 18, 46, "End Cylinder  : 499 "),
        press("Enter Enter Enter")},
       {"\xB3ZIDAZUR\xB3   0     99    46", "\xB3ZIDAZUR\xB3   500   999   230",
        "\xB3ZIDAZUR\xB3   100   499   184"},
       {{2, own_entry(0xFE, 100, 499)}}},
      {"DosEndingAt1023",
       2000,
       {},
       {press(dos + range(0, 1023))},
       {"\xB3  DOS  \xB3   0     1023  472"},
       {{0, own_entry(0x04, 0, 1023)}}},
      {"DosEndingAt1024Warns",
       2000,
       {},
       {shows(dos + range(0, 1024), 15, 25, "cylinder more than 1023. Standard DOS"), press("Esc")},
       {},
       {}},
      {"DosStartingAt1024Warns",
       2000,
       {},
       {shows(dos + range(1024, 1500), 13, 34, "Partition not valid"), press("Esc")},
       {},
       {}},
      {"ZidazurAcrossCylinder1024",
       2000,
       {},
       {press(zid + range(1000, 1024))},
       {"\xB3ZIDAZUR\xB3   1000  1024  11"},
       {{0, own_entry(0xFE, 1000, 1024)}}},
      {"OneCylinderRange",
       1000,
       {},
       {press(dos + range(500, 500))},
       {"\xB3  DOS  \xB3   500   500   0"},
       {{0, own_entry(0x01, 500, 500)}}},
      {"SlotPlacement",
       2000,
       {},
       {press(zid + range(500, 999)), press(dos + range(0, 99))},
       {"\xB3ZIDAZUR\xB3   500   999   230", "\xB3  DOS  \xB3   0     99    46"},
       {{0, own_entry(0xFE, 500, 999)}, {1, own_entry(0x04, 0, 99)}}},
      {"SecondDosRefusedZidazurNot",
       1000,
       {{2, own_entry(0x06, 900, 909)}},
       {message(dos, "DOS Partition Already Exists"), shows("Esc", 13, 50, "Select Partition Type"),
        press("Esc"), press(zid + range(0, 10))},
       {"\xB3ZIDAZUR\xB3   0     10    5", "\xB3  DOS  \xB3   900   909   4"},
       {{0, own_entry(0xFE, 0, 10)}}},
      {"NoSpaceOnDisk",
       300,
       {{1, own_entry(0xFE, 0, 199)}, {3, own_entry(0xFE, 200, 299)}},
       {message(zid, "No Space On Disk "), press("Esc Esc")},
       {"\xB3ZIDAZUR\xB3   0     199   92", "\xB3ZIDAZUR\xB3   200   299   46"},
       {}},
      // Another tool's entry that decodes as cylinder 1023 alone while its
      // blocks cover the whole disk: its blocks count.
      {"ForeignBlocksCountAsUsed",
       1000,
       {{0, block_addressed(0x83, 63, 1000 * 945 - 63)}},
       {message(zid, "No Space On Disk "), press("Esc Esc")},
       {"\xB3Non-DOS\xB3   0     999   461"},
       {}},
      {"ForeignBlocksCannotBeOverlapped",
       1000,
       {{0, block_addressed(0x83, 94500, 94500)}},
       {message(zid + range(150, 160), kOverlap), press("Esc"), press(zid + range(10, 99))},
       {"\xB3Non-DOS\xB3   100   199   46", "\xB3ZIDAZUR\xB3   10    99    41"},
       {{1, own_entry(0xFE, 10, 99)}}},
      {"EscInStartFieldCreatesNothing",
       1000,
       {},
       {press(dos + "Esc"), shows("", 13, 50, std::string(21, ' '))},
       {},
       {}},
      {"StartAfterEndInvalid",
       1000,
       {},
       {message(dos + range(600, 500), kInvalid), press("Esc")},
       {},
       {}},
      {"EndBeyondDiskInvalid",
       1000,
       {},
       {message(zid + range(0, 1000), kInvalid), press("Esc")},
       {},
       {}},
      {"TypeRaiseFromCylinder0",
       1000,
       {},
       {press(dos + range(0, 16))},
       {"\xB3  DOS  \xB3   0     16    7"},
       {{0, own_entry(0x01, 0, 16)}}},
      {"TypeRaiseFromCylinder0Raised",
       1000,
       {},
       {press(dos + range(0, 17))},
       {"\xB3  DOS  \xB3   0     17    8"},
       {{0, own_entry(0x04, 0, 17)}}},
      {"TypeRaiseFromCylinder5",
       1000,
       {},
       {press(dos + range(5, 21))},
       {"\xB3  DOS  \xB3   5     21    7"},
       {{0, own_entry(0x01, 5, 21)}}},
      {"TypeRaiseFromCylinder5Raised",
       1000,
       {},
       {press(dos + range(5, 22))},
       {"\xB3  DOS  \xB3   5     22    8"},
       {{0, own_entry(0x04, 5, 22)}}},
      {"TwentyThousandCylinders",
       20000,
       {},
       {shows(zid, 18, 46, "End Cylinder  : 19999 "), press(range(15000, 19999))},
       {"\xB3ZIDAZUR\xB3 15000 19999 2307"},
       {{0, own_entry(0xFE, 15000, 19999)}}},
  };
}

}  // namespace ztest
