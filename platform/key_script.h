// Key scripts: the keys of a headless run, written as names and quoted
// text. Tokens are separated by blanks or line ends:
//   Enter Esc Up Down Left Right PgUp PgDn Home End Ins Del Backspace F1..F10
//   "text"   typed character by character
//   Screen   write a screen snapshot now
//   Wait     let about 200 ms pass (the clock and the busy indicator move)
//   # ...    a comment up to the end of the line
// Key names are not case sensitive. A quoted text ends at the next double
// quote on the same line; it cannot contain a double quote itself.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

struct ScriptStep {
  enum class Kind { Key, Screen, Wait };
  Kind kind = Kind::Key;
  // The codes the program reads for this key: one code for an ordinary key,
  // 0 and the scan code for an extended key.
  std::vector<uint8_t> codes;
  int line = 0;  // where it stands in the script, for messages
};

// The codes of one key name ("F1", "Enter", ...); nothing for an unknown name.
std::optional<std::vector<uint8_t>> key_codes_by_name(std::string_view name);

// Parses a whole script. On a fault returns nothing and sets `error` to a
// message naming the line ("line 3: unknown key 'Entr'").
std::optional<std::vector<ScriptStep>> parse_key_script(std::string_view text, std::string& error);

}  // namespace plat
