// The long options a text names ("--adapter" gives "adapter"): the usage,
// the manual page, the README and the shell completion are compared by it.
#pragma once
#include <regex>
#include <set>
#include <string>

namespace ztest {

inline std::set<std::string> long_options_in(const std::string& text) {
  static const std::regex kOption("--([a-z]+(?:-[a-z]+)*)");
  std::set<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kOption);
       it != std::sregex_iterator(); ++it)
    out.insert((*it)[1].str());
  return out;
}

}  // namespace ztest
