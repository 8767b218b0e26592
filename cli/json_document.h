// A JSON document read whole, with the line each value starts on, so that
// a fault found in a value (a wrong member of a listing or of sfdisk's -J
// document) is said at its line. Objects keep their members in the order of
// the text; a key given twice in one object and nesting deeper than
// kMaxJsonDepth are faults of the document.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>

namespace cli {

using Json = nlohmann::ordered_json;

// Far deeper than any document read here nests (a listing goes seven
// levels deep).
inline constexpr size_t kMaxJsonDepth = 64;

class JsonDocument {
 public:
  // Reads `text`; false with `line` and `error` set (what is wrong, without
  // the line).
  bool read(std::string_view text, int& line, std::string& error);

  const Json& root() const { return root_; }
  // The line `value` (a value of this document) starts on; 1 for any other.
  int line_of(const Json& value) const;

 private:
  Json root_;
  std::unordered_map<const Json*, int> lines_;
};

// The member `key` of `object`, or a null value when `object` is no object
// or has no such member.
const Json& member(const Json& object, const char* key);

}  // namespace cli
