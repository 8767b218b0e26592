/*
 * Checks how the text of a key script becomes a list of steps. Key names are first looked up
 * alone, then whole scripts are parsed into Key, Screen and Wait steps, each with its line number.
 * A script that cannot be parsed gives no list and leaves a message in error, whose line number
 * and hints are checked last.
 */
#include "platform/key_script.h"

#include <gtest/gtest.h>

namespace {

using plat::ScriptStep;
using Codes = std::vector<uint8_t>;

// Keys without a character give two bytes, 0 and a scan code. F1 to F10 run on from 0x3B, so F9 is
// 0x3B + 8 = 0x43. Case does not matter.
TEST(KeyScript, KeyNamesGiveThePcCodes) {
  const std::pair<const char*, Codes> cases[] = {
      {"Enter", {13}},     {"Esc", {27}},       {"Backspace", {8}},   {"Up", {0, 0x48}},
      {"Down", {0, 0x50}}, {"Left", {0, 0x4B}}, {"Right", {0, 0x4D}}, {"PgUp", {0, 0x49}},
      {"PgDn", {0, 0x51}}, {"Home", {0, 0x47}}, {"End", {0, 0x4F}},   {"Ins", {0, 0x52}},
      {"Del", {0, 0x53}},  {"F1", {0, 0x3B}},   {"F2", {0, 0x3C}},    {"F9", {0, 0x43}},
      {"F10", {0, 0x44}},  {"esc", {27}},       {"pgdn", {0, 0x51}},
  };
  for (const auto& [name, codes] : cases) {
    auto got = plat::key_codes_by_name(name);
    ASSERT_TRUE(got) << name;
    EXPECT_EQ(*got, codes) << name;
  }
  // A name must match whole, so Enter2 fails. Space is no key name; a blank is typed inside
  // quotes.
  for (const char* bad : {"F11", "F0", "Enter2", "", "Tab", "Space"})
    EXPECT_FALSE(plat::key_codes_by_name(bad)) << bad;
}

TEST(KeyScript, ParsesKeysTextScreenWaitAndComments) {
  std::string error;
  // Quotes end a token by themselves, so Wait and "y" need no blank before them. Tabs and the
  // carriage return count as blanks.
  auto steps = plat::parse_key_script(
      "# open the first adapter\n"
      "Enter Down\tScreen\n"
      "\"10 3\"Wait # typed\n"
      "  Esc\"y\"\r\n",
      error);
  ASSERT_TRUE(steps) << error;
  // Quoted text gives one Key step per character, so "10 3" becomes four, its blank included.
  std::vector<std::pair<ScriptStep::Kind, Codes>> want = {
      {ScriptStep::Kind::Key, {13}},  {ScriptStep::Kind::Key, {0, 0x50}},
      {ScriptStep::Kind::Screen, {}}, {ScriptStep::Kind::Key, {'1'}},
      {ScriptStep::Kind::Key, {'0'}}, {ScriptStep::Kind::Key, {' '}},
      {ScriptStep::Kind::Key, {'3'}}, {ScriptStep::Kind::Wait, {}},
      {ScriptStep::Kind::Key, {27}},  {ScriptStep::Kind::Key, {'y'}},
  };
  ASSERT_EQ(steps->size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ((*steps)[i].kind, want[i].first) << i;
    EXPECT_EQ((*steps)[i].codes, want[i].second) << i;
  }
  EXPECT_EQ((*steps)[0].line, 2);
  EXPECT_EQ((*steps)[9].line, 4);
}

TEST(KeyScript, EmptyScriptsAreValid) {
  std::string error;
  for (const char* text : {"", "\n\n", "# nothing\n", "   "}) {
    auto steps = plat::parse_key_script(text, error);
    // An empty list is a success, unlike the missing one that a fault gives.
    ASSERT_TRUE(steps) << text;
    EXPECT_TRUE(steps->empty());
  }
}

TEST(KeyScript, FaultsNameTheLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"Enter\nEntr", "line 2: unknown key 'Entr'"},
      {"Esc \"abc", "line 1: quoted text without its closing \""},
      {"\"ab\ncd\"", "line 1: quoted text without its closing \""},
      {"\n\n\"\xC3\xA9\"", "line 3: quoted text may hold only printable ASCII characters"},
      {"y", "line 1: unknown key 'y'"},
  };
  for (const auto& [text, message] : cases) {
    std::string error;
    EXPECT_FALSE(plat::parse_key_script(text, error)) << text;
    // Just the start is compared, as a message may go on with advice.
    EXPECT_EQ(error.substr(0, std::string(message).size()), message) << text;
  }
}

TEST(KeyScript, AnUnknownKeyIsAnsweredWithEveryKindOfToken) {
  std::string error;
  // The misspelling does not contain "Wait", so finding that word below proves that the message
  // lists it.
  EXPECT_FALSE(plat::parse_key_script("Wiat", error));
  for (const char* token : {"Enter", "F1 to F10", "Screen", "Wait", "double quotes", "#"})
    EXPECT_NE(error.find(token), std::string::npos) << token << " missing from: " << error;
}

}  // namespace
