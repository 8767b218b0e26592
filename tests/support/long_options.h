// The long options a text names ("--adapter" gives "adapter"): the usage,
// the manual page, the README and the shell completion are compared by it.
// The usage gives a short option after its long one ("--help, -h").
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

inline std::set<std::string> short_options_in_usage(const std::string& usage) {
  static const std::regex kOption(", -([A-Za-z])\\b");
  std::set<std::string> out;
  for (auto it = std::sregex_iterator(usage.begin(), usage.end(), kOption);
       it != std::sregex_iterator(); ++it)
    out.insert((*it)[1].str());
  return out;
}

}  // namespace ztest
