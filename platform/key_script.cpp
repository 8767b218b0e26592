/*
 * Turns the text of a key script into a list of steps, each holding the codes of one key or a
 * request for a snapshot or a pause. The parser goes through the text once, and each pass of its
 * loop consumes one blank, comment, quoted text or word. Words are tried as Screen and Wait first
 * and then looked up in the key table. The first fault drops the steps gathered so far, so a
 * caller gets a whole script or none.
 */
#include "platform/key_script.h"

#include <array>
#include <cctype>

#include "platform/keyboard.h"

namespace plat {
namespace {

struct NamedKey {
  std::string_view name;
  uint8_t code;      // character code, or 0 for an extended key
  uint8_t scancode;  // extended keys only
};

// The size must match the rows: a larger one would add rows with an empty name, which an empty
// lookup would match as codes 0, 0.
constexpr std::array<NamedKey, 23> kKeys{{
    {"Enter", 13, 0},          {"Esc", 27, 0},          {"Backspace", 8, 0},
    {"Up", 0, scan::Up},       {"Down", 0, scan::Down}, {"Left", 0, scan::Left},
    {"Right", 0, scan::Right}, {"PgUp", 0, scan::PgUp}, {"PgDn", 0, scan::PgDn},
    {"Home", 0, scan::Home},   {"End", 0, scan::End},   {"Ins", 0, scan::Ins},
    {"Del", 0, scan::Del},     {"F1", 0, scan::F1},     {"F2", 0, scan::F2},
    {"F3", 0, scan::F3},       {"F4", 0, scan::F4},     {"F5", 0, scan::F5},
    {"F6", 0, scan::F6},       {"F7", 0, scan::F7},     {"F8", 0, scan::F8},
    {"F9", 0, scan::F9},       {"F10", 0, scan::F10},
}};

// The casts matter because std::tolower is undefined for negative values, which bytes above 0x7F
// can be where char is signed.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

}  // namespace

std::optional<std::vector<uint8_t>> key_codes_by_name(std::string_view name) {
  for (const NamedKey& k : kKeys) {
    if (!same_name(k.name, name)) continue;
    // Code 0 marks an extended key: "Enter" gives {13}, "F1" gives {0, 0x3B}.
    if (k.code != 0) return std::vector<uint8_t>{k.code};
    return std::vector<uint8_t>{0, k.scancode};
  }
  return std::nullopt;
}

std::optional<std::vector<ScriptStep>> parse_key_script(std::string_view text, std::string& error) {
  std::vector<ScriptStep> steps;
  int line = 1;
  size_t i = 0;
  auto fail = [&](const std::string& what) {
    error = "line " + std::to_string(line) + ": " + what;
    return std::nullopt;
  };
  while (i < text.size()) {
    char c = text[i];
    // Tested before is_blank(), which also accepts a line end and would leave it uncounted.
    if (c == '\n') {
      ++line;
      ++i;
    } else if (is_blank(c)) {
      ++i;
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '"') {
      // Stopping at a line end too keeps a quoted text on one line, so `line` holds for all its
      // steps.
      size_t end = text.find_first_of("\"\n", i + 1);
      if (end == std::string_view::npos || text[end] != '"')
        return fail("quoted text without its closing \"");
      for (size_t k = i + 1; k < end; ++k) {
        auto b = static_cast<uint8_t>(text[k]);
        if (b < 0x20 || b >= 0x7F)
          return fail("quoted text may hold only printable ASCII characters");
        steps.push_back({ScriptStep::Kind::Key, {b}, line});
      }
      i = end + 1;
    } else {
      size_t end = i;
      // A quote or # also ends a word, so Up"12" gives Up, 1 and 2.
      while (end < text.size() && !is_blank(text[end]) && text[end] != '#' && text[end] != '"')
        ++end;
      std::string_view word = text.substr(i, end - i);
      if (same_name(word, "Screen")) {
        steps.push_back({ScriptStep::Kind::Screen, {}, line});
      } else if (same_name(word, "Wait")) {
        steps.push_back({ScriptStep::Kind::Wait, {}, line});
      } else if (auto codes = key_codes_by_name(word)) {
        steps.push_back({ScriptStep::Kind::Key, std::move(*codes), line});
      } else {
        return fail("unknown key '" + std::string(word) +
                    "' (keys are named Enter Esc Up Down Left Right PgUp PgDn Home End Ins Del "
                    "Backspace F1 to F10; Screen writes a snapshot, Wait lets time pass, text "
                    "goes in double quotes (\"1023\"), # begins a comment)");
      }
      // The delimiter is left for the next pass, which counts it if it is a line end.
      i = end;
    }
  }
  return steps;
}

}  // namespace plat
