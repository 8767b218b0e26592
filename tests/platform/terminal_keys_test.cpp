/*
 * Checks the mapping from what curses reports to the codes a PC keyboard would give. A number
 * alone is ambiguous, so each case also says whether curses marked it as a key code; nullopt
 * stands for input without a PC counterpart.
 */
#include "platform/terminal_keys.h"

// Must come before curses.h, which reads it to decide whether to declare the wide-character
// interface.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <gtest/gtest.h>

namespace {

using Codes = std::vector<uint8_t>;

TEST(TerminalKeys, CursesKeysBecomePcCodes) {
  struct Case {
    int value;
    bool key_code;
    std::optional<Codes> codes;
  };
  // Several inputs share a result: the keypad corner KEY_A1 gives the codes of Home, CR and LF
  // both mean Enter, 0x7F and 8 both mean Backspace. Characters beyond ASCII take their place in
  // code page 437, where é is 0x82 and € does not exist.
  const Case cases[] = {
      {KEY_F(1), true, Codes{0, 0x3B}},
      {KEY_F(10), true, Codes{0, 0x44}},
      {KEY_F(11), true, std::nullopt},
      {KEY_HOME, true, Codes{0, 0x47}},
      {KEY_UP, true, Codes{0, 0x48}},
      {KEY_PPAGE, true, Codes{0, 0x49}},
      {KEY_LEFT, true, Codes{0, 0x4B}},
      {KEY_RIGHT, true, Codes{0, 0x4D}},
      {KEY_END, true, Codes{0, 0x4F}},
      {KEY_DOWN, true, Codes{0, 0x50}},
      {KEY_NPAGE, true, Codes{0, 0x51}},
      {KEY_IC, true, Codes{0, 0x52}},
      {KEY_DC, true, Codes{0, 0x53}},
      {KEY_A1, true, Codes{0, 0x47}},
      {KEY_C3, true, Codes{0, 0x51}},
      {KEY_ENTER, true, Codes{13}},
      {KEY_BACKSPACE, true, Codes{8}},
      {KEY_MOUSE, true, std::nullopt},
      {'\r', false, Codes{13}},
      {'\n', false, Codes{13}},
      {0x7F, false, Codes{8}},
      {8, false, Codes{8}},
      {27, false, Codes{27}},
      {'y', false, Codes{'y'}},
      {'0', false, Codes{'0'}},
      {L'é', false, Codes{0x82}},
      {L'▒', false, Codes{0xB1}},
      {L'€', false, std::nullopt},
      {0, false, std::nullopt},
      {9, false, Codes{9}},
      // Ctrl+N and Ctrl+D stand in for Ins and Del; their neighbours stay
      // what they are.
      {0x0E, false, Codes{0, 0x52}},
      {0x04, false, Codes{0, 0x53}},
      {0x0F, false, Codes{0x0F}},
      {0x05, false, Codes{0x05}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plat::pc_codes_of_curses_key(c.value, c.key_code), c.codes)
        << c.value << (c.key_code ? " (key code)" : "");
}

}  // namespace
