// What --help and --version print.
#pragma once
#include <string>

namespace cli {

std::string usage_text();
std::string version_text();

}  // namespace cli
