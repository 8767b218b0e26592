// The field editor: key rules as tables of cases against a numeric field
// like the application's (at most four digits in five cells), its
// variants (read-only, hidden, every character accepted, extended return
// keys), the screen it leaves, and the limits of the record.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "support/key_queue.h"
#include "support/screen_fixture.h"

namespace {

using ztest::attr_at;
using ztest::KeyQueue;
using ztest::row_text;
using ztest::ScreenTest;

// The field covers row 10, columns 20 to 24, well inside the screen, so stray writes on either
// side of it land on patterned cells and are caught.
constexpr int kRow = 10, kCol = 20;
constexpr uint8_t kAttr = 0x1F;

// Keys in a case: ordinary codes as they are, extended keys as 0x100 + scan.
constexpr int X(int scan) { return 0x100 | scan; }
// Plain codes stay below 0x100, so queue_keys can tell them from extended keys by that one bit.
constexpr int kEnter = 0x0D, kEsc = 0x1B, kBs = 0x08;
// The 0x100 mark exists only in these tables. sed returns the bare scan code, so a case ending
// with kUp expects 0x48, not 0x148.
constexpr int kHome = X(0x47), kEnd = X(0x4F), kLeft = X(0x4B), kRight = X(0x4D), kUp = X(0x48),
              kDel = X(0x53), kIns = X(0x52), kF1 = X(0x3B);

// The application's field: digits, Enter or line feed keep, Esc leaves,
// Backspace deletes, five cells.
sed_t numeric_field(const char* data) {
  // Value initialisation leaves invalidSet empty and result_col 0, so a case has to set only what
  // it changes.
  sed_t s{};
  s.value = 1;
  s.echo = 1;
  s.rdwr = 1;
  std::strcpy(s.data, data);
  s.row = kRow;
  s.col = kCol;
  s.attrib = kAttr;
  // With 0 here the character sets decide what may be typed; 1 accepts characters without looking
  // at validSet or invalidSet.
  s.allvalid = 0;
  std::strcpy(s.validSet, "0123456789");
  std::strcpy(s.returnSet, "\r\n");
  std::strcpy(s.escapeSet, "\x1b");
  std::strcpy(s.bscSet, "\x08");
  // The length counts cells, one more than the text may hold: 5 cells take four digits and leave
  // room for the cursor after the last one.
  s.MaxLength = 5;
  return s;
}

void queue_keys(KeyQueue& q, std::initializer_list<int> keys) {
  for (int k : keys) {
    // The mark is tested and then masked off: X(0x48) is 0x148 and is queued as extended key 0x48,
    // while '5' goes in as it is.
    if (k & 0x100)
      q.ext(k & 0xFF);
    else
      q.key(k);
  }
}

// run has to come before expect_field, which compares the screen with the snapshot that run took
// just before calling sed.
class Sed : public ScreenTest {
 protected:
  // Runs sed over a patterned screen; every key must be used.
  int run(sed_t& s, std::initializer_list<int> keys) {
    // The pattern is laid afresh for each call, so cells written by the previous case cannot hide
    // a stray write in this one.
    ztest::fill_pattern();
    before_ = plat::video_snapshot();
    KeyQueue q;
    queue_keys(q, keys);
    // No case expects -1, so a call cut short by ProgramEnd also fails the caller's comparison of
    // the result.
    int result = -1;
    try {
      result = sed(&s);
    } catch (const plat::ProgramEnd&) {
      // The failure is recorded without leaving the function, so the remaining checks still run
      // and the table goes on to its next case.
      ADD_FAILURE() << "sed asked for more keys than the case gave";
    }
    // Keys left over mean that sed returned too early, which the result alone might not show.
    EXPECT_EQ(q.left(), 0) << "keys left unread";
    return result;
  }
  // The field's cells on the screen, and every other cell untouched.
  void expect_field(const sed_t& s, const std::string& shown) {
    // row_text takes an inclusive last column, hence the - 1: five characters from column 20 end
    // at 24.
    EXPECT_EQ(row_text(s.row, s.col, s.col + static_cast<int>(shown.size()) - 1), shown);
    for (int j = 0; j < static_cast<int>(shown.size()); ++j)
      EXPECT_EQ(attr_at(s.row, s.col + j), s.attrib);
    const auto now = plat::video_snapshot();
    for (int r = 0; r < plat::kRows; ++r)
      for (int c = 0; c < plat::kCols; ++c) {
        // Only the field's own cells are skipped; the rest of the screen must still equal the
        // snapshot, including the cell just right of the field.
        if (r == s.row && c >= s.col && c < s.col + static_cast<int>(shown.size())) continue;
        EXPECT_TRUE(now.cells[r][c] == before_.cells[r][c])
            << "cell " << r << "," << c << " changed";
      }
  }
  plat::ScreenState before_{};
};

// ---- the application's numeric field ------------------------------------------

struct KeyCase {
  const char* what;
  const char* initial;
  std::initializer_list<int> keys;
  int result;
  // The record's text can differ from the screen: after Esc the data is still "77" while the cells
  // show "177  ".
  const char* data_after;
  // An offset into the text, not a screen column: 2 means the cursor ended on column kCol + 2.
  int result_col;
  const char* shown;  // the five cells after the call
};

const KeyCase kNumericCases[] = {
    {"digits are typed in", "", {'1', '2', kEnter}, kEnter, "12", 2, "12   "},
    {"line feed keeps the text too", "", {'4', '\n'}, '\n', "4", 1, "4    "},
    {"a letter is ignored", "", {'1', 'a', 'Z', '2', kEnter}, kEnter, "12", 2, "12   "},
    {"only the ten digits are accepted",
     "",
     {'/', '0', '9', ':', ' ', kEnter},
     kEnter,
     "09",
     2,
     "09   "},
    {"Enter on an empty field gives 2", "", {kEnter}, 2, "", 0, "     "},
    {"Enter after deleting everything gives 2", "5", {kDel, kEnter}, 2, "5", 0, "     "},
    {"Esc gives its code and keeps the old text", "77", {'1', kEsc}, kEsc, "77", 1, "177  "},
    {"typing starts in front of the initial text", "12", {'3', kEnter}, kEnter, "312", 1, "312  "},
    {"a full text takes nothing more at its end",
     "1234",
     {kEnd, '5', kEnter},
     kEnter,
     "1234",
     4,
     "1234 "},
    {"typing inside a full text drops its last character",
     "1234",
     {kRight, '9', kEnter},
     kEnter,
     "1923",
     1,
     "1923 "},
    {"typing at the front of a full text", "1234", {'9', kEnter}, kEnter, "9123", 0, "9123 "},
    // The cursor stays on the first digit of a full text: each digit goes
    // in front of the last one typed ("500" over "1023").
    {"typing several digits into a full text",
     "1023",
     {'5', '0', '0', kEnter},
     kEnter,
     "0051",
     0,
     "0051 "},
    {"Backspace at the first character does nothing",
     "12",
     {kBs, kEnter},
     kEnter,
     "12",
     0,
     "12   "},
    {"Backspace at the end deletes the last character",
     "12",
     {kEnd, kBs, kEnter},
     kEnter,
     "1",
     1,
     "1    "},
    {"Backspace inside the text", "123", {kRight, kRight, kBs, kEnter}, kEnter, "13", 1, "13   "},
    {"Del deletes under the cursor", "123", {kRight, kDel, kEnter}, kEnter, "13", 1, "13   "},
    {"Del after the last character does nothing",
     "123",
     {kEnd, kDel, kEnter},
     kEnter,
     "123",
     3,
     "123  "},
    {"Home, End, Left and Right move the cursor",
     "123",
     {kEnd, kLeft, '7', kHome, '8', kRight, kRight, kRight, kRight, kRight, '9', kEnter},
     kEnter,
     "8127",
     4,
     "8127 "},
    {"Left stops at the first character",
     "12",
     {kLeft, kLeft, '5', kEnter},
     kEnter,
     "512",
     1,
     "512  "},
    {"Right stops after the last character",
     "1",
     {kRight, kRight, kRight, '5', kEnter},
     kEnter,
     "15",
     2,
     "15   "},
    {"Ins then a digit inserts it as typing alone does",
     "12",
     {kIns, '9', kEnter},
     kEnter,
     "912",
     1,
     "912  "},
    {"Ins then Enter ends as Enter alone does",
     "12",
     {kRight, kIns, kEnter},
     kEnter,
     "12",
     1,
     "12   "},
    {"Ins then Left: no blank, and the Left is dropped",
     "12",
     {kRight, kIns, kLeft, '5', kEnter},
     kEnter,
     "152",
     2,
     "152  "},
    {"Ins then Ins: the second is dropped too",
     "12",
     {kIns, kIns, kEnd, kEnter},
     kEnter,
     "12",
     2,
     "12   "},
    {"Ins then a refused letter: nothing changes",
     "12",
     {kIns, 'x', kEnter},
     kEnter,
     "12",
     0,
     "12   "},
    {"other extended keys do nothing", "12", {kUp, kF1, X(0x49), kEnter}, kEnter, "12", 0, "12   "},
    {"an extended key outside the return set does not end",
     "12",
     {kUp, kEsc},
     kEsc,
     "12",
     0,
     "12   "},
};

TEST_F(Sed, NumericFieldKeys) {
  for (const KeyCase& c : kNumericCases) {
    SCOPED_TRACE(c.what);
    // sed writes the text and the cursor column into the record, so each case needs a new one.
    sed_t s = numeric_field(c.initial);
    const int result = run(s, c.keys);
    EXPECT_EQ(result, c.result);
    EXPECT_STREQ(s.data, c.data_after);
    EXPECT_EQ(s.result_col, c.result_col);
    expect_field(s, c.shown);
    // The cursor is left visible, on the text position it ended at.
    const auto screen = plat::video_snapshot();
    EXPECT_TRUE(screen.cursor_visible());
    EXPECT_EQ(screen.cursor_row, kRow);
    // This ties the two reports of the cursor together: the offset in the record and the hardware
    // position must name the same cell.
    EXPECT_EQ(screen.cursor_col, kCol + c.result_col);
  }
}

// ---- variants of the field -----------------------------------------------------------

struct VariantCase {
  const char* what;
  // A plain function pointer, so the lambdas in the table must capture nothing.
  void (*setup)(sed_t&);
  const char* initial;
  std::initializer_list<int> keys;
  int result;
  const char* data_after;
  int result_col;
  const char* shown;
};

// In a return set, 0x01 separates ordinary characters from scan codes. "\r\x01\x48-\x50" ends on
// Enter or on any extended key from 0x48 to 0x50, so 0x4C matches, while the 'H' in "H\x01" does
// not match kUp although its code is also 0x48. A blank opened by Ins survives the next key only
// where blanks are valid, and Enter removes it even there.
const VariantCase kVariantCases[] = {
    {"read-only: the cursor moves, the text stays, Enter gives 2",
     [](sed_t& s) { s.rdwr = 0; },
     "12",
     {kEnd, '3', kLeft, kBs, kDel, kIns, '4', kEnter},
     2,
     "12",
     1,
     "12   "},
    {"read-only: Esc still gives its code",
     [](sed_t& s) { s.rdwr = 0; },
     "12",
     {kRight, kEsc},
     kEsc,
     "12",
     1,
     "12   "},
    {"hidden: each character shows as a dot",
     [](sed_t& s) { s.echo = 0; },
     "12",
     {kEnd, '3', kEnter},
     kEnter,
     "123",
     3,
     "...  "},
    {"range notation in the sets",
     [](sed_t& s) { std::strcpy(s.validSet, "0-9"); },
     "",
     {'5', 'a', kEnter},
     kEnter,
     "5",
     1,
     "5    "},
    {"a refused character is not accepted although valid",
     [](sed_t& s) { std::strcpy(s.invalidSet, "3-5"); },
     "",
     {'2', '3', '4', '5', '6', kEnter},
     kEnter,
     "26",
     2,
     "26   "},
    {"every character accepted: sets not consulted",
     [](sed_t& s) {
       s.allvalid = 1;
       // The 'a' is refused by this set yet typed in the case, which shows that allvalid overrides
       // invalidSet as well as validSet.
       std::strcpy(s.invalidSet, "a");
     },
     "",
     {'a', ' ', 'Z', kEnter},
     kEnter,
     "a Z",
     3,
     "a Z  "},
    {"an extended return key keeps the text and gives its scan code",
     [](sed_t& s) { std::strcpy(s.returnSet, "\r\x01\x48"); },
     "12",
     {'3', kUp},
     0x48,
     "312",
     1,
     "312  "},
    {"an extended return key on an empty field gives 2",
     [](sed_t& s) { std::strcpy(s.returnSet, "\r\x01\x48-\x50"); },
     "",
     {X(0x50)},
     2,
     "",
     0,
     "     "},
    {"the second part of the return set is a range of scan codes",
     [](sed_t& s) { std::strcpy(s.returnSet, "\r\x01\x48-\x50"); },
     "1",
     {'2', X(0x4C)},
     0x4C,
     "21",
     1,
     "21   "},
    {"without 0x01 every return key is a character",
     [](sed_t& s) { std::strcpy(s.returnSet, "+"); },
     "1",
     {kEnter, '+'},
     '+',
     "1",
     0,
     "1    "},
    {"a character before 0x01 is not a scan code",
     [](sed_t& s) { std::strcpy(s.returnSet, "H\x01"); },
     "1",
     {kUp, 'h', 'H'},
     'H',
     "1",
     0,
     "1    "},
    {"a Backspace set of its own",
     [](sed_t& s) { std::strcpy(s.bscSet, "\x7f-"); },
     "12",
     {kEnd, kBs, 0x7F, kEnter},
     kEnter,
     "1",
     1,
     "1    "},
    {"Backspace is tested before the return set",
     [](sed_t& s) { std::strcpy(s.bscSet, "\r"); },
     "12",
     {kEnd, kEnter, '\n'},
     '\n',
     "1",
     1,
     "1    "},
    {"the escape set may hold more than Esc",
     [](sed_t& s) { std::strcpy(s.escapeSet, "qQ\x1b"); },
     "12",
     {'7', 'Q'},
     'Q',
     "12",
     1,
     "712  "},
    {"Ins then Left keeps the blank where blanks are valid",
     [](sed_t& s) { std::strcpy(s.validSet, " 0-9"); },
     "12",
     {kRight, kIns, kLeft, kEnter},
     kEnter,
     "1 2",
     0,
     "1 2  "},
    {"Ins then Enter takes the blank out where blanks are valid",
     [](sed_t& s) { std::strcpy(s.validSet, " 0-9"); },
     "12",
     {kRight, kIns, kEnter},
     kEnter,
     "12",
     1,
     "12   "},
    {"Ins then an extended return key keeps the blank",
     [](sed_t& s) {
       // Blanks must be acceptable here, or the one opened by Ins would be taken out before the
       // text is kept.
       s.allvalid = 1;
       std::strcpy(s.returnSet, "\r\x01\x48");
     },
     "12",
     {kIns, kUp},
     0x48,
     " 12",
     0,
     " 12  "},
    {"Ins twice where blanks are valid opens two blanks",
     [](sed_t& s) { s.allvalid = 1; },
     "1",
     {kIns, kIns, kEnd, kEnter},
     kEnter,
     "  1",
     3,
     "  1  "},
};

TEST_F(Sed, FieldVariants) {
  for (const VariantCase& c : kVariantCases) {
    SCOPED_TRACE(c.what);
    sed_t s = numeric_field(c.initial);
    // The change is made on top of the complete numeric field, so whatever a case does not mention
    // keeps the behaviour tested above.
    c.setup(s);
    const int result = run(s, c.keys);
    EXPECT_EQ(result, c.result);
    EXPECT_STREQ(s.data, c.data_after);
    EXPECT_EQ(s.result_col, c.result_col);
    expect_field(s, c.shown);
  }
}

// ---- what the field shows while it is edited ----------------------------------------

TEST_F(Sed, ShowsTheInitialTextWithTheCursorOnItsFirstCharacter) {
  sed_t s = numeric_field("123");
  ztest::fill_pattern();
  KeyQueue q;
  // Checks inside a probe that is never called would pass silently; the flag proves that this one
  // ran.
  bool probed = false;
  // Queued ahead of the first key, the probe sees the field as sed drew it, before any key has had
  // an effect.
  q.probe([&] {
    probed = true;
    EXPECT_EQ(row_text(kRow, kCol, kCol + 4), "123  ");
    const auto screen = plat::video_snapshot();
    EXPECT_TRUE(screen.cursor_visible());
    EXPECT_EQ(screen.cursor_row, kRow);
    EXPECT_EQ(screen.cursor_col, kCol);
  });
  // End puts the cursor after the last character: offset 3 for "123", the first blank cell.
  q.ext(0x4F).probe([&] { EXPECT_EQ(plat::video_snapshot().cursor_col, kCol + 3); });
  q.key(kEsc);
  EXPECT_EQ(sed(&s), kEsc);
  EXPECT_TRUE(probed);
}

TEST_F(Sed, InsShowsTheBlankWhileItWaitsForTheNextKey) {
  sed_t s = numeric_field("12");
  ztest::fill_pattern();
  KeyQueue q;
  // Right moves to offset 1 and Ins opens a blank there, so "12" shows as "1 2" with the cursor on
  // the blank.
  q.ext(0x4D).ext(0x52).probe([&] {
    EXPECT_EQ(row_text(kRow, kCol, kCol + 4), "1 2  ");
    EXPECT_EQ(plat::video_snapshot().cursor_col, kCol + 1);
  });
  // Left only answers the pending Ins: the blank goes, because the digit set does not hold it, and
  // the cursor does not move left.
  q.ext(0x4B).probe([&] { EXPECT_EQ(row_text(kRow, kCol, kCol + 4), "12   "); });
  q.key(kEnter);
  EXPECT_EQ(sed(&s), kEnter);
  EXPECT_STREQ(s.data, "12");
}

// ---- the record's limits ---------------------------------------------------------------

TEST_F(Sed, LeavesTheReturnSetAsItFoundIt) {
  sed_t s = numeric_field("1");
  std::strcpy(s.returnSet, "\r\x01\x48-\x50");
  // Taken before the call, since the set holds both characters and scan codes and sed must not
  // leave it split at 0x01.
  const sed_t copy = s;
  KeyQueue q;
  q.ext(0x48);
  EXPECT_EQ(sed(&s), 0x48);
  // The whole array is compared, not the string, so a change behind the NUL would be noticed too.
  EXPECT_EQ(std::memcmp(s.returnSet, copy.returnSet, sizeof s.returnSet), 0);
  EXPECT_EQ(s.value, copy.value);
}

// There is no column for the screen here, because these cases check the record alone.
struct LimitCase {
  const char* what;
  void (*setup)(sed_t&);
  std::initializer_list<int> keys;
  int result;
  const char* data_after;
  int result_col;
};

// A text of n copies of ch.
std::string text_of(int n, char ch) { return std::string(static_cast<size_t>(n), ch); }

// The strings are static, and the pointers that c_str hands to the table stay valid as long as
// nobody modifies them.
TEST_F(Sed, KeepsWithinTheRecordAndItsField) {
  static const std::string k131 = text_of(131, '8');
  static const std::string k130 = text_of(130, '7');
  static const std::string k130a = k130 + "a";
  const LimitCase cases[] = {
      {"an initial text longer than the field is cut to fit",
       [](sed_t& s) { std::strcpy(s.data, "123456789"); },
       {kEnter},
       kEnter,
       "1234",
       0},
      {"the cut text is kept only by a return key",
       [](sed_t& s) { std::strcpy(s.data, "123456789"); },
       {kEsc},
       kEsc,
       "123456789",
       0},
      {"an initial text without its NUL is read within the record",
       [](sed_t& s) {
         // Every byte is filled, so there is no NUL to stop at; the length of the array has to end
         // the reading.
         std::memset(s.data, '8', sizeof s.data);
         // 132 cells allow 131 characters, which is the length the case expects.
         s.MaxLength = 132;
       },
       {kEnd, kEnter},
       kEnter,
       k131.c_str(),
       131},
      {"MaxLength 0: no cells and no text",
       [](sed_t& s) {
         // With no cells the text counts as empty: the typed digits vanish, Enter gives 2, and
         // "12" stays in the record unread.
         s.MaxLength = 0;
         std::strcpy(s.data, "12");
       },
       {'5', kIns, '6', kEnter},
       2,
       "12",
       0},
      {"MaxLength 0 still leaves with Esc",
       [](sed_t& s) { s.MaxLength = 0; },
       {'5', kEsc},
       kEsc,
       "",
       0},
      {"MaxLength 1 holds no character",
       [](sed_t& s) { s.MaxLength = 1; },
       {'5', kEnter},
       2,
       "",
       0},
      {"MaxLength above the record's text keeps 131 characters",
       [](sed_t& s) {
         // The record's own size takes over from the larger length: 130 characters plus 'a' make
         // 131, and 'b' no longer fits.
         s.MaxLength = 400;
         s.allvalid = 1;
         std::strcpy(s.data, k130.c_str());
       },
       {kEnd, 'a', 'b', kEnter},
       kEnter,
       k130a.c_str(),
       131},
      {"Ins into a full field that accepts blanks, cursor on the first character",
       [](sed_t& s) {
         // The blank pushes the 4 out, giving " 123". Home is then used up as the key after Ins.
         s.allvalid = 1;
         std::strcpy(s.data, "1234");
       },
       {kIns, kHome, kEnter},
       kEnter,
       " 123",
       0},
      {"Ins into a full field that accepts blanks, then Left",
       [](sed_t& s) {
         // Left is used up by Ins, so 'x' goes in front of the blank: " 123" becomes "x 12",
         // losing the 3, and the cursor stays at 0 because the text is full.
         s.allvalid = 1;
         std::strcpy(s.data, "1234");
       },
       {kIns, kLeft, 'x', kEnter},
       kEnter,
       "x 12",
       0},
      {"Ins into a full field, then an extended return key",
       [](sed_t& s) {
         s.allvalid = 1;
         std::strcpy(s.data, "1234");
         std::strcpy(s.returnSet, "\r\x01\x48");
       },
       {kIns, kUp},
       0x48,
       " 123",
       0},
      {"Ins held down in a field that accepts blanks never overfills it",
       [](sed_t& s) {
         // "12" grows to "  12" after two presses; the next two push out the 2 and the 1, and the
         // last three change nothing.
         s.allvalid = 1;
         std::strcpy(s.data, "12");
       },
       {kIns, kIns, kIns, kIns, kIns, kIns, kIns, kEnd, kEnter},
       kEnter,
       "    ",
       4},
      {"a set that unfolds past 255 characters keeps its first 255",
       [](sed_t& s) {
         // Each half unfolds to 255 characters, 510 together. The refusal set covers every byte
         // from 1 to 255, so '5' is refused and Enter finds the field empty.
         std::strcpy(s.validSet, "\x01-\xff\x01-\xff");
         std::strcpy(s.invalidSet, "\x01-\xff");
       },
       {'5', kEnter},
       2,
       "",
       0},
      {"set strings without their NUL are read within the record",
       [](sed_t& s) {
         // Each set is one character repeated to the end of its array. The keys then give "55",
         // 'b' deletes one, '6' and '4' are refused, and the last '5' restores "55".
         std::memset(s.validSet, '5', sizeof s.validSet);
         std::memset(s.invalidSet, '6', sizeof s.invalidSet);
         std::memset(s.escapeSet, 'q', sizeof s.escapeSet);
         std::memset(s.bscSet, 'b', sizeof s.bscSet);
         std::memset(s.returnSet, '\r', sizeof s.returnSet);
       },
       {'5', '5', 'b', '6', '4', '5', kEnter},
       kEnter,
       "55",
       2},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    sed_t s = numeric_field("");
    c.setup(s);
    // Copied after setup, so the comparison below is with the record exactly as sed received it.
    const sed_t copy = s;
    const int result = run(s, c.keys);
    EXPECT_EQ(result, c.result);
    // strnlen keeps the check itself inside the array should the text have come back without a
    // NUL.
    EXPECT_EQ(std::string(s.data, strnlen(s.data, sizeof s.data)), c.data_after);
    EXPECT_EQ(s.result_col, c.result_col);
    // Only the text and the cursor column change in the record.
    sed_t masked = s;
    // The two members that sed may write are set back to their old values, so the byte comparison
    // covers everything else in the record.
    std::memcpy(masked.data, copy.data, sizeof masked.data);
    masked.result_col = copy.result_col;
    EXPECT_EQ(std::memcmp(&masked, &copy, sizeof masked), 0);
  }
}

TEST_F(Sed, MaxLengthZeroDrawsNothing) {
  // The text is not empty, so drawing even one character of it would change the screen.
  sed_t s = numeric_field("12");
  s.MaxLength = 0;
  ztest::fill_pattern();
  const auto before = plat::video_snapshot();
  KeyQueue q;
  q.text("34").key(kEnter);
  EXPECT_EQ(sed(&s), 2);
  EXPECT_TRUE(ztest::same_cells(plat::video_snapshot(), before));
}

// ---- range notation -------------------------------------------------------------------------

TEST(Expand, UnfoldsRanges) {
  // A range goes on from its last character: "a-c-e" gives abc, then d and e. A dash at the start
  // stands for itself, and one at the end is dropped. Where the second end is not above the first,
  // only the dash disappears: "9-0" gives "90" and "a-a" gives "aa".
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"0-9", "0123456789"},
      {"a-c-e", "abcde"},
      {"9-0", "90"},
      {"x-", "x"},
      {"-x", "-x"},
      {"", ""},
      {"abc", "abc"},
      {"a-a", "aa"},
      {"--0", "-./0"},
      {"a-c-", "abc"},
      {"A-CX-Z", "ABCXYZ"},
      {"\x7e-\x81", "\x7e\x7f\x80\x81"},  // bytes compare unsigned
      {"\xfe-\xff", "\xfe\xff"},
      {"\r\n", "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    char out[512];
    // The filler is not zero, so a missing terminator shows up as extra Zs instead of passing by
    // luck.
    std::memset(out, 'Z', sizeof out);
    expand(out, c.in);
    EXPECT_STREQ(out, c.out);
  }
}

TEST(Expand, UnfoldsTheWholeByteRange) {
  char out[300];
  expand(out, "\x01-\xff");
  // An assertion that stops the test, because the loop below would read bytes that were never
  // written if the result were shorter.
  ASSERT_EQ(std::strlen(out), 255u);
  // The cast matters from 0x80 up, where a signed char would compare as a negative number.
  for (int i = 0; i < 255; ++i) EXPECT_EQ(static_cast<unsigned char>(out[i]), i + 1);
}

}  // namespace
