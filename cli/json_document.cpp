#include "cli/json_document.h"

#include <iterator>
#include <vector>

namespace cli {
namespace {

// The text as the parser reads it, one character at a time, noting how far
// it has read: the position of each value the parser hands over.
class Cursor {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  Cursor(const char* at, const char** read) : at_(at), read_(read) {}
  reference operator*() const { return *at_; }
  Cursor& operator++() {
    *read_ = ++at_;
    return *this;
  }
  Cursor operator++(int) {
    Cursor before = *this;
    ++*this;
    return before;
  }
  bool operator==(const Cursor& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  const char** read_;
};

// Builds the document as the parser reads it, with the line of each value
// in the order the values come (the order a walk of the document meets
// them, since objects keep their members in order).
class Builder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  Builder(std::string_view text, const char** read) : text_(text), read_(read) {}

  bool null() { return place(nullptr, 1); }
  bool boolean(bool v) { return place(v, 1); }
  // A number is known once the character after it is read.
  bool number_integer(number_integer_t v) { return place(v, 2); }
  bool number_unsigned(number_unsigned_t v) { return place(v, 2); }
  bool number_float(number_float_t v, const string_t&) { return place(v, 2); }
  bool string(string_t& v) { return place(v, 1); }
  bool binary(binary_t&) { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(string_t& k) {
    if (open_.back()->contains(k)) return fail("\"" + k + "\" is given twice in one object");
    key_ = k;
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2:
    // syntax error ...": the words after the place, which is said apart.
    std::string what = e.what();
    if (const size_t colon = what.find(": "); colon != std::string::npos) what.erase(0, colon + 2);
    error_line_ = line_at(position == 0 ? 0 : position - 1);
    error_ = what;
    return false;
  }

  Json& root() { return root_; }
  const std::vector<int>& lines() const { return lines_; }
  int error_line() const { return error_line_; }
  const std::string& error() const { return error_; }

 private:
  // `back` characters before the read position: the value's last one.
  size_t here(size_t back) const {
    const size_t read = static_cast<size_t>(*read_ - text_.data());
    return read >= back ? read - back : 0;
  }
  int line_at(size_t offset) {
    for (; counted_ < offset && counted_ < text_.size(); ++counted_)
      if (text_[counted_] == '\n') ++line_;
    return line_;
  }
  Json* put(Json value, size_t back) {
    lines_.push_back(line_at(here(back)));
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    return &(parent[key_] = std::move(value));
  }
  template <typename Value>
  bool place(Value&& value, size_t back) {
    put(Json(std::forward<Value>(value)), back);
    return true;
  }
  bool open(Json container) {
    if (open_.size() == kMaxJsonDepth) {
      error_line_ = line_at(here(1));
      return fail("nested more than " + std::to_string(kMaxJsonDepth) + " levels deep");
    }
    // A container's parent gains no member while it is open, so the
    // pointer stays good.
    open_.push_back(put(std::move(container), 1));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }
  bool fail(std::string what) {
    if (error_line_ == 0) error_line_ = line_at(here(1));
    error_ = std::move(what);
    return false;
  }

  std::string_view text_;
  const char** read_;
  Json root_;
  std::vector<Json*> open_;
  std::string key_;
  std::vector<int> lines_;
  size_t counted_ = 0;
  int line_ = 1;
  int error_line_ = 0;
  std::string error_;
};

// Gives each value its line, in the order the builder met them.
void number_lines(const Json& value, const std::vector<int>& lines, size_t& next,
                  std::unordered_map<const Json*, int>& into) {
  if (next < lines.size()) into[&value] = lines[next];
  ++next;
  if (value.is_structured())
    for (const Json& child : value) number_lines(child, lines, next, into);
}

}  // namespace

bool JsonDocument::read(std::string_view text, int& line, std::string& error) {
  const char* read = text.data();
  Builder builder(text, &read);
  const bool parsed = Json::sax_parse(Cursor(text.data(), &read),
                                      Cursor(text.data() + text.size(), &read), &builder);
  if (!parsed) {
    line = builder.error_line() == 0 ? 1 : builder.error_line();
    error = builder.error();
    return false;
  }
  root_ = std::move(builder.root());
  lines_.clear();
  size_t next = 0;
  number_lines(root_, builder.lines(), next, lines_);
  return true;
}

int JsonDocument::line_of(const Json& value) const {
  const auto at = lines_.find(&value);
  return at == lines_.end() ? 1 : at->second;
}

const Json& member(const Json& object, const char* key) {
  static const Json kNull;
  if (!object.is_object()) return kNull;
  const auto at = object.find(key);
  return at == object.end() ? kNull : *at;
}

}  // namespace cli
