/*
 * Reads a layout into a checked LayoutFile and writes one back out as text. read_layout takes the
 * bytes from a path or standard input and passes them to parse_layout, which turns away large or
 * binary input, chooses between the sfdisk, JSON and key=value readers, and runs CheckLayout on
 * the result. The text and JSON readers note the line of each slot as they go, because CheckLayout
 * knows slots and not lines. Faults pass through one Reading, which keeps the first and adds the
 * name and line. layout_text goes the other way and writes the key=value form that parse_text
 * reads.
 */
#include "cli/layout_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <vector>

#include "app/partition_table.h"
#include "cli/json_document.h"
#include "cli/layout_files.h"
#include "cli/sfdisk_layout.h"
#include "platform/number_text.h"

namespace cli {
namespace {

constexpr char kHeaderForm[] = "family=480|350 cylinders=N";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";  // UTF-8's

// The faults of one file, the first one kept.
struct Reading {
  // A reference, so the name given to parse_layout has to outlive the reading.
  const std::string& name;
  std::string error;
  // Returns false in every case, so that a reader can report and give up in one statement, "return
  // r.fail(...)". A later fault leaves the first text as it is.
  bool fail(int line, const std::string& what) {
    if (error.empty()) error = name + ":" + std::to_string(line) + ": " + what;
    return false;
  }
};

// 'key' (built in steps: GCC 12 at -O3 takes "'" + std::string for an
// overlapping copy and would stop the build). An object rather than a
// function: a call then finds it alone, never std::quoted (which the JSON
// library's headers bring) by argument-dependent lookup.
constexpr struct {
  std::string operator()(std::string_view key) const {
    std::string out;
    out += '\'';
    out += key;
    out += '\'';
    return out;
  }
} quoted;

std::string lower(std::string_view s) {
  std::string out(s);
  // The lambda takes unsigned char because std::tolower is undefined for the negative values a
  // plain char can hold.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// One line's words: key=value pairs and bare words, in order.
struct Word {
  std::string key;
  std::string value;
  // Tells "keep" from "keep=", which both have an empty value.
  bool bare;
};

// Words end at white space and there is no quoting, so a value cannot hold a blank. The first '='
// divides a word: "label=A=B" has the key "label" and the value "A=B".
std::vector<Word> split_words(std::string_view text) {
  std::vector<Word> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    size_t j = i;
    while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j]))) ++j;
    // Nothing but blanks was left: the end of the text, not an empty word.
    if (j == i) break;
    std::string_view w = text.substr(i, j - i);
    const size_t eq = w.find('=');
    if (eq == std::string_view::npos)
      words.push_back({std::string(w), "", true});
    else
      words.push_back({std::string(w.substr(0, eq)), std::string(w.substr(eq + 1)), false});
    i = j;
  }
  return words;
}

// A line without its comment (from a '#' at its start or after a blank).
std::string_view strip_comment(std::string_view line) {
  // A '#' inside a word belongs to it: "label=A#1" stays whole, while "slot=0 #1" is cut after the
  // blank.
  for (size_t i = 0; i < line.size(); ++i)
    if (line[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1]))))
      return line.substr(0, i);
  return line;
}

bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

// The words of one line by key; a fault for a key twice or one not known.
struct Fields {
  std::vector<Word> words;
  // The pointer leads into `words` and is good until that vector changes. Null means the key was
  // not given; a bare word is found by its own text.
  const Word* get(std::string_view key) const {
    for (const Word& w : words)
      if (w.key == key) return &w;
    return nullptr;
  }
};

bool take_fields(Reading& r, int line, std::string_view text,
                 std::initializer_list<std::string_view> keys, Fields& fields) {
  fields.words = split_words(text);
  for (size_t i = 0; i < fields.words.size(); ++i) {
    const Word& w = fields.words[i];
    // The accepted keys are those of the kind of line; whether they fit together, such as "keep"
    // with "start", is for the entry readers to check.
    if (std::find(keys.begin(), keys.end(), w.key) == keys.end())
      return r.fail(line, (w.bare ? "unknown word " : "unknown key ") + quoted(w.key));
    // Each word is compared with those before it. Bare or not makes no difference, so "keep
    // keep=1" counts as given twice.
    for (size_t k = 0; k < i; ++k)
      if (fields.words[k].key == w.key) return r.fail(line, quoted(w.key) + " is given twice");
  }
  return true;
}

bool read_header(Reading& r, int line, std::string_view text, LayoutFile& file) {
  Fields f;
  const std::vector<Word> words = split_words(text);
  // A first look, before the strict one. A file that begins with "slot=0 type=DOS" is told that
  // its header is missing, where take_fields would complain of an unknown key 'slot'.
  if (std::none_of(words.begin(), words.end(),
                   [](const Word& w) { return w.key == "family" || w.key == "cylinders"; }))
    return r.fail(line, std::string("the layout starts with its header: ") + kHeaderForm);
  if (!take_fields(r, line, text, {"family", "cylinders"}, f)) return false;
  const Word* family = f.get("family");
  const Word* cylinders = f.get("cylinders");
  if (!family || !cylinders)
    return r.fail(line, std::string("the layout starts with its header: ") + kHeaderForm);
  if (family->value == "480" || family->value == "350")
    file.layout.IsVEXA480 = family->value == "480";
  else
    return r.fail(line, "family=" + family->value + ": the adapter family is 480 or 350");
  const auto count = plat::parse_number<uint32_t>(cylinders->value);
  if (!count || *count == 0)
    return r.fail(line, "cylinders=" + cylinders->value + ": not a number of cylinders");
  file.layout.Cylinders = *count;
  // parse_text takes a nonzero header_line to mean that the header has been read, and treats the
  // lines after it as entries.
  file.header_line = line;
  return true;
}

// Leaves `value` untouched when the key is missing or its value is refused.
bool need(Reading& r, int line, const Fields& f, std::string_view key, uint32_t& value) {
  const Word* w = f.get(key);
  if (!w) return r.fail(line, quoted(std::string(key) + "=") + " is missing");
  const auto number = plat::parse_number<uint32_t>(w->value);
  if (!number)
    return r.fail(line, std::string(key) + "=" + w->value + ": not a number from 0 to 4294967295");
  value = *number;
  return true;
}

// Keys that take_fields accepts on any entry line are refused here for the one kind, so that a
// misplaced key is a fault and is not silently dropped.
bool none_of(Reading& r, int line, const Fields& f, std::initializer_list<std::string_view> keys,
             const std::string& kind) {
  for (std::string_view key : keys)
    if (f.get(key)) return r.fail(line, quoted(key) + " does not go with " + kind);
  return true;
}

// files= and label=, on a line with a volume.
bool read_volume_fill(Reading& r, int line, const Fields& f, LayoutEntry& e) {
  const Word* files = f.get("files");
  const Word* label = f.get("label");
  // Relies on e.Volume being set already, so the caller reads format= first wherever it stands on
  // the line. With both keys given and no volume, the fault names 'files'.
  if ((files || label) && e.Volume == LAYOUT_NO_VOLUME)
    return r.fail(line, quoted(files ? "files" : "label") +
                            " goes with a volume: give format=FAT12 or format=FAT16");
  if (files || label)
    if (const std::string why = volume_fill_tools_fault(); !why.empty()) return r.fail(line, why);
  if (label) {
    if (const std::string why = volume_label_fault(label->value); !why.empty())
      return r.fail(line, "label=" + label->value + ": " + why);
    std::snprintf(e.Label, sizeof e.Label, "%s", label->value.c_str());
  }
  if (files) {
    if (files->value.empty()) return r.fail(line, "files= names no folder");
    const std::string folder = files_folder(r.name, files->value);
    // The closing null needs a byte too, so a folder exactly as long as the array is refused. Past
    // this test the snprintf below cannot cut the path short.
    if (folder.size() >= sizeof e.Files)
      return r.fail(line, "files=" + files->value + ": a path of at most 4095 bytes");
    std::snprintf(e.Files, sizeof e.Files, "%s", folder.c_str());
    // The check is given the whole entry, so the range, the volume and the folder have to be in
    // place before it runs.
    if (const std::string why = volume_files_fault(e); !why.empty())
      return r.fail(line, "files=" + files->value + ": " + why);
  }
  return true;
}

bool read_made_entry(Reading& r, int line, const Fields& f, uint8_t kind, LayoutEntry& e) {
  const std::string what = kind == LAYOUT_DOS ? "type=DOS" : "type=ZIDAZUR";
  // A made partition is placed by cylinders; the block numbers and "keep" belong to entries of
  // other programs.
  if (!none_of(r, line, f, {"lba_start", "lba_length", "keep"}, what)) return false;
  e.Kind = kind;
  if (!need(r, line, f, "start", e.StartCyl) || !need(r, line, f, "end", e.EndCyl)) return false;
  if (const Word* a = f.get("active")) {
    // Compared as written, unlike type= and format=: "Yes" is refused. Without the key e.Active
    // stays as the new LayoutFile had it.
    if (a->value != "yes" && a->value != "no")
      return r.fail(line, "active=" + a->value + ": yes or no");
    e.Active = a->value == "yes" ? kActiveEntry : 0;
  }
  if (const Word* v = f.get("format")) {
    // Any case will do. "none" passes every test below and leaves e.Volume as it was, the same as
    // giving no format= at all.
    const std::string value = lower(v->value);
    if (value == "fat12")
      e.Volume = LAYOUT_FAT12;
    else if (value == "fat16")
      e.Volume = LAYOUT_FAT16;
    else if (value != "none")
      return r.fail(line, "format=" + v->value + ": FAT12, FAT16 or none");
  }
  return read_volume_fill(r, line, f, e);
}

bool read_kept_entry(Reading& r, int line, const Fields& f, uint8_t type, LayoutEntry& e) {
  // A kept entry is identified by its type byte and block numbers alone, so what would place,
  // activate or fill a partition is refused.
  if (!none_of(r, line, f, {"start", "end", "active", "format", "files", "label"}, "a kept entry"))
    return false;
  if (type == kTypeEmpty) return r.fail(line, "type=0x00 is an empty slot: leave its line out");
  e.Kind = LAYOUT_KEEP;
  e.OSType = type;
  return need(r, line, f, "lba_start", e.StartingSector) &&
         need(r, line, f, "lba_length", e.PartitionLength);
}

bool read_entry(Reading& r, int line, std::string_view text, LayoutFile& file, int& entries) {
  Fields f;
  if (!take_fields(r, line, text,
                   {"slot", "type", "start", "end", "active", "format", "files", "label",
                    "lba_start", "lba_length", "keep"},
                   f))
    return false;
  // Counted before the slot is looked at. With four slots a fifth line would have to repeat one or
  // go out of range; this way it is told the real reason.
  if (++entries > 4) return r.fail(line, "a fifth entry: a partition table holds four");
  uint32_t slot = 0;
  if (!need(r, line, f, "slot", slot)) return false;
  if (slot > 3) return r.fail(line, "slot=" + std::to_string(slot) + ": the slots are 0 to 3");
  // Lines count from 1, so 0 means that the slot has not been given yet. The range test above has
  // to come first, since `slot` is an index here.
  if (file.line_of_slot[slot] != 0)
    return r.fail(line, "slot " + std::to_string(slot) + " is given twice (line " +
                            std::to_string(file.line_of_slot[slot]) + ")");
  // Kept for parse_layout, which reports CheckLayout's fault in this slot at this line.
  file.line_of_slot[slot] = line;
  const Word* type = f.get("type");
  if (!type) return r.fail(line, quoted("type=") + " is missing");
  LayoutEntry& e = file.layout.Slots[slot];
  const std::string name = lower(type->value);
  const Word* keep = f.get("keep");
  // "keep=" with nothing after it is refused as well, since it is not a bare word.
  if (keep && !keep->bare) return r.fail(line, "keep takes no value");
  if (name == "dos" || name == "zidazur") {
    if (keep)
      return r.fail(line, "keep goes with another program's entry (type=0xNN), not " + type->value);
    return read_made_entry(r, line, f, name == "dos" ? LAYOUT_DOS : LAYOUT_ZIDAZUR, e);
  }
  // A type byte: 0xNN or a decimal number up to 255.
  const auto type_byte = plat::parse_number_or_hex<uint8_t>(type->value);
  if (!type_byte)
    return r.fail(line, "type=" + type->value + ": DOS, ZIDAZUR or a type byte 0xNN with keep");
  // A bare type byte without "keep" would ask for a partition of that type to be made. The message
  // gives the byte in hex however it was written: type=131 is reported as type=0x83.
  if (!keep) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", *type_byte);
    return r.fail(line, std::string("type=") + hex +
                            ": zurar makes DOS and ZIDAZUR partitions only; another program's "
                            "entry is kept as it is with 'lba_start=N lba_length=N keep'");
  }
  return read_kept_entry(r, line, f, *type_byte, e);
}

// Where the first byte lies that a layout never holds (a binary file, a
// device, a wrong file); npos when there is none.
size_t first_control_byte(std::string_view text) {
  const auto at = std::find_if(text.begin(), text.end(), [](char c) {
    // Plain char may be signed, and bytes from 0x80 up would then compare as less than 0x20. As
    // unsigned they pass, so UTF-8 text in a comment or a path is accepted.
    auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t' && b != '\r' && b != '\n') || b == 0x7F;
  });
  return at == text.end() ? std::string_view::npos : static_cast<size_t>(at - text.begin());
}

int line_at(std::string_view text, size_t offset) {
  offset = std::min(offset, text.size());
  return 1 + static_cast<int>(
                 std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(offset), '\n'));
}

bool parse_text(Reading& r, std::string_view text, LayoutFile& file) {
  int number = 0, entries = 0;
  size_t start = 0;
  while (start < text.size()) {
    // A last line without a newline makes find return npos, which min turns into the end of the
    // text. `start` then goes one past the end and the loop stops.
    const size_t end = std::min(text.find('\n', start), text.size());
    // Blank and comment lines are counted before they are skipped, so the numbers match those an
    // editor shows. The '\r' of a CRLF line is white space to blank and split_words and needs no
    // step of its own.
    ++number;
    std::string_view line = strip_comment(text.substr(start, end - start));
    start = end + 1;
    if (blank(line)) continue;
    if (file.header_line == 0) {
      if (!read_header(r, number, line, file)) return false;
    } else if (!read_entry(r, number, line, file, entries)) {
      return false;
    }
  }
  if (file.header_line == 0)
    return r.fail(std::max(number, 1),
                  std::string("no layout here: a layout starts with its header ") + kHeaderForm);
  return true;
}

// ---- the JSON listing --------------------------------------------------------

struct JsonReading {
  Reading& r;
  const JsonDocument& doc;
  bool fail(const Json& at, const std::string& what) { return r.fail(doc.line_of(at), what); }
  bool uint_member(const Json& object, const char* key, uint32_t& value) {
    const Json& v = member(object, key);
    // Negative numbers and ones with a fraction are not of the unsigned kind and are refused. The
    // size is tested as 64 bits before the value is narrowed. A missing member comes back as a
    // null outside the document with no line of its own, so the fault is placed at the object.
    if (!v.is_number_unsigned() || v.get<uint64_t>() > UINT32_MAX)
      return fail(v.is_null() ? object : v, std::string("\"") + key + "\": not a number");
    value = v.get<uint32_t>();
    return true;
  }
  bool bool_member(const Json& object, const char* key, bool& value) {
    const Json& v = member(object, key);
    if (!v.is_boolean())
      return fail(v.is_null() ? object : v, std::string("\"") + key + "\": not true or false");
    value = v.get<bool>();
    return true;
  }
};

bool json_entry(JsonReading& j, const Json& p, ListedEntry& e, int& line) {
  line = j.doc.line_of(p);
  if (!p.is_object()) return j.fail(p, "a partition is an object");
  uint32_t slot = 0, type = 0;
  bool active = false, own = false;
  // The first member that fails ends the chain with its fault recorded, and may leave `e` partly
  // filled.
  if (!j.uint_member(p, "slot", slot) || !j.uint_member(p, "type", type) ||
      !j.uint_member(p, "start_cylinder", e.StartCyl) ||
      !j.uint_member(p, "end_cylinder", e.EndCyl) ||
      !j.uint_member(p, "lba_start", e.StartingSector) ||
      !j.uint_member(p, "lba_length", e.PartitionLength) || !j.bool_member(p, "active", active) ||
      !j.bool_member(p, "own", own))
    return false;
  // Tested at 32 bits, before the casts below: 256 cut to a byte would pass for slot 0.
  if (slot > 3) return j.fail(member(p, "slot"), "\"slot\": the slots are 0 to 3");
  if (type == 0 || type > 0xFF)
    return j.fail(member(p, "type"), "\"type\": a type byte from 1 to 255");
  e.Slot = static_cast<uint8_t>(slot);
  e.OSType = static_cast<uint8_t>(type);
  e.Active = active ? kActiveEntry : 0;
  e.Own = own;
  const Json& volume = member(p, "volume");
  // Asks for the member itself because member() gives null both for "volume": null and for no such
  // member. The first means that a volume was looked for; the second does not.
  e.VolumeSought = p.contains("volume");
  if (volume.is_object()) {
    uint32_t bits = 0;
    if (!j.uint_member(volume, "fat", bits)) return false;
    if (bits != 12 && bits != 16) return j.fail(member(volume, "fat"), "\"fat\": 12 or 16");
    e.Volume.FatBits = static_cast<uint8_t>(bits);
  } else if (e.VolumeSought && !volume.is_null()) {
    return j.fail(volume, "\"volume\": an object or null");
  }
  return true;
}

// The one disk of a listing, as the listing had it.
bool json_disk(JsonReading& j, const Json& root, ListedDisk& disk, bool& is480, LayoutFile& file) {
  if (!member(root, "adapters").is_array())
    return j.fail(root, "not a zurar listing: no \"adapters\"");
  const Json* found = nullptr;
  int disks = 0;
  for (const Json& a : member(root, "adapters")) {
    if (!member(a, "disks").is_array()) return j.fail(a, "an adapter without \"disks\"");
    for (const Json& d : member(a, "disks")) {
      // The first disk sets `found` and the family. Later ones are just counted, so that the
      // message below can say how many there are.
      if (disks++ == 0) {
        found = &d;
        const Json& named = member(a, "family");
        const std::string family = named.is_string() ? named.get<std::string>() : "";
        if (family != "VEXA 480" && family != "VEXA 350")
          return j.fail(named.is_null() ? a : named, "\"family\": \"VEXA 480\" or \"VEXA 350\"");
        is480 = family == "VEXA 480";
      }
    }
  }
  // Also covers a listing without disks, where `found` is still null; the dereference below
  // depends on this test.
  if (disks != 1)
    return j.fail(root, "the listing holds " + std::to_string(disks) +
                            " disks: a layout is one disk's (list the one image alone)");
  const Json& d = *found;
  if (!d.is_object()) return j.fail(d, "a disk is an object");
  if (!j.uint_member(d, "cylinders", disk.Cylinders)) return false;
  if (disk.Cylinders == 0) return j.fail(member(d, "cylinders"), "\"cylinders\": none");
  const Json& table = member(d, "table");
  if (!member(table, "partitions").is_array())
    return j.fail(d, "a disk without \"table\": {\"partitions\": [...]}");
  // An explicit false is what refuses the disk; a listing without "read" goes on.
  if (const Json& read = member(table, "read"); read.is_boolean() && !read.get<bool>())
    return j.fail(table, "the listing could not read this disk's table");
  file.header_line = j.doc.line_of(d);
  for (const Json& p : member(table, "partitions")) {
    // Tested before Count is raised, so that a fifth partition is refused before an entry is taken
    // for it.
    if (disk.Table.Count == 4) return j.fail(p, "a fifth entry: a partition table holds four");
    ListedEntry& e = disk.Table.Entries[disk.Table.Count++];
    int line = 0;
    if (!json_entry(j, p, e, line)) return false;
    // json_entry has already held Slot to 0 to 3, so it can serve as an index.
    if (file.line_of_slot[e.Slot] != 0)
      return j.fail(p, "slot " + std::to_string(e.Slot) + " is given twice (line " +
                           std::to_string(file.line_of_slot[e.Slot]) + ")");
    file.line_of_slot[e.Slot] = line;
  }
  return true;
}

bool parse_json(Reading& r, std::string_view text, LayoutFile& file) {
  JsonDocument doc;
  int line = 0;
  std::string what;
  if (!doc.read(text, line, what)) return r.fail(line, "not a JSON listing: " + what);
  JsonReading j{r, doc};
  static ListedDisk disk;
  // The one static object serves every call. Without this reset the entries of an earlier listing
  // would still be counted in Table.Count and mix with the new ones.
  disk = ListedDisk{};
  bool is480 = true;
  if (!json_disk(j, doc.root(), disk, is480, file)) return false;
  LayoutOfDisk(&disk, is480, &file.layout);
  return true;
}

bool parse_sfdisk(Reading& r, std::string_view text, LayoutFile& file) {
  int line = 0;
  std::string what;
  // The right side runs when the left has failed, and fail returns false, so the whole is true
  // exactly when the sfdisk reader succeeded.
  return parse_sfdisk_layout(text, file, line, what) || r.fail(line, what);
}

}  // namespace

// `cylinders` is the size of the disk the layout was checked against, used for the range message.
// `fault.Slot` picks the entry quoted; `fault.Other` is the second slot involved, where the code
// has one.
std::string layout_fault_text(const DiskLayout& layout, const LayoutFault& fault,
                              uint32_t cylinders) {
  const LayoutEntry& e = layout.Slots[fault.Slot];
  std::string text = "slot " + std::to_string(fault.Slot) + ": " + LayoutFaultText(fault.Code);
  const std::string range =
      "cylinders " + std::to_string(e.StartCyl) + " to " + std::to_string(e.EndCyl);
  switch (fault.Code) {
    case LAYOUT_BAD_RANGE:
      // The last cylinder is one less than the count: 1024 cylinders run from 0 to 1023. For a
      // count of 0 the subtraction would wrap to 4294967295, so 0 is given.
      return text + " (" + range + " on a disk of " + std::to_string(cylinders) +
             " cylinders, 0 to " + std::to_string(cylinders == 0 ? 0 : cylinders - 1) + ")";
    case LAYOUT_DOS_LIMIT:
      return text + " (" + range + ")";
    // Other may hold the marker LAYOUT_OVERLAP_GPT in place of a slot number, and must not be
    // printed as one then.
    case LAYOUT_OVERLAP:
      return text + " (" + range + " meet " +
             (fault.Other == LAYOUT_OVERLAP_GPT
                  ? std::string("a GPT or logical partition of the disk")
                  : "slot " + std::to_string(fault.Other)) +
             ")";
    case LAYOUT_DOS_EXISTS:
      return text + " (slot " + std::to_string(fault.Other) + ")";
    case LAYOUT_ACTIVE:
      return text + " (slot " + std::to_string(fault.Other) + " is active=yes too)";
    case LAYOUT_VOLUME_TYPE:
    case LAYOUT_VOLUME_REFUSED: {
      // The size the formatter would choose for this range. At 0 there is none to suggest and that
      // part of the message is left out.
      const uint8_t bits = LayoutVolumeBits(e.Kind, e.StartCyl, e.EndCyl);
      return text + " (format=FAT" + std::to_string(e.Volume) + " on " + range +
             (bits ? "; the formatter makes FAT" + std::to_string(bits) + " there)" : ")");
    }
    case LAYOUT_KEEP_MISSING: {
      char keep[96];
      // The casts match %lu whatever type lies behind uint32_t. With both numbers at ten digits
      // the text is 51 characters, well inside the buffer.
      std::snprintf(keep, sizeof keep, " (type 0x%02X at block %lu, %lu blocks)", e.OSType,
                    static_cast<unsigned long>(e.StartingSector),
                    static_cast<unsigned long>(e.PartitionLength));
      return text + keep;
    }
    default:
      return text;
  }
}

std::optional<LayoutFile> parse_layout(std::string_view text, const std::string& name,
                                       std::string& error) {
  // Editors on other systems may save a byte order mark first.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  Reading r{name, ""};
  LayoutFile file;
  file.name = name;
  error.clear();
  if (text.size() > kMaxLayoutFileBytes) {
    error = name + ":1: larger than 64 KiB: not a layout";
    return std::nullopt;
  }
  if (const size_t at = first_control_byte(text); at != std::string_view::npos) {
    r.fail(line_at(text, at), "holds control characters: not a layout");
    error = r.error;
    return std::nullopt;
  }
  // Blanks and empty lines may come before the brace of a JSON listing.
  const size_t first = text.find_first_not_of(" \t\r\n");
  const bool json = first != std::string_view::npos && text[first] == '{';
  // sfdisk is asked about first: its JSON document opens with '{' as well and would otherwise go
  // to the listing reader.
  const bool read = is_sfdisk_layout(text) ? parse_sfdisk(r, text, file)
                    : json                 ? parse_json(r, text, file)
                                           : parse_text(r, text, file);
  if (!read) {
    error = r.error;
    return std::nullopt;
  }
  LayoutFault fault;
  // The layout is checked against the cylinder count it gives itself, as no disk is at hand here.
  // The reader succeeded, so `r` is still empty and takes this fault as its first.
  if (CheckLayout(&file.layout, file.layout.Cylinders, &fault) != LAYOUT_OK) {
    r.fail(file.line_of_slot[fault.Slot],
           layout_fault_text(file.layout, fault, file.layout.Cylinders));
    error = r.error;
    return std::nullopt;
  }
  return file;
}

std::optional<LayoutFile> read_layout(const std::string& path, std::string& error) {
  // Room for one byte more than the limit and no further, so a huge file or an endless input is
  // not read whole.
  std::string content(kMaxLayoutFileBytes + 1, '\0');
  std::ifstream file;
  std::istream* in = &std::cin;
  auto cannot = [&] {
    error = path + ": cannot read the layout" +
            (errno != 0 ? ": " + std::string(std::strerror(errno)) : "");
    return std::nullopt;
  };
  // Cleared so that the message of `cannot` does not add the reason of some earlier failure. If
  // errno stays 0, no reason is given.
  errno = 0;
  if (path != "-") {
    file.open(path, std::ios::binary);
    if (!file) return cannot();
    in = &file;
  }
  // A file shorter than the buffer sets the end and fail flags, which is the usual case. Hence the
  // test of bad() alone, with gcount telling how much arrived.
  in->read(content.data(), static_cast<std::streamsize>(content.size()));
  if (in->bad()) return cannot();
  content.resize(static_cast<size_t>(in->gcount()));
  return parse_layout(content, path, error);
}

std::string layout_text(const DiskLayout& layout, const ListedDisk& disk,
                        const std::string& image) {
  std::ostringstream out;
  const char* family = layout.IsVEXA480 ? "480" : "350";
  out << "# zurar layout of " << image << ": " << layout.Cylinders << " cylinders on a VEXA "
      << family << " adapter\n";
  out << "family=" << family << " cylinders=" << layout.Cylinders << "\n";
  for (int n = 0; n < 4; n++) {
    const LayoutEntry& e = layout.Slots[n];
    // An empty slot has no line, as the reader expects: it refuses type=0x00.
    if (e.Kind == LAYOUT_EMPTY) continue;
    out << "slot=" << n;
    if (e.Kind == LAYOUT_KEEP) {
      char type[8];
      // Written as 0xNN with "keep", the form read_entry takes for an entry of another program.
      std::snprintf(type, sizeof type, "0x%02X", e.OSType);
      out << " type=" << type << " lba_start=" << e.StartingSector
          << " lba_length=" << e.PartitionLength << " keep\n";
      continue;
    }
    // Volume is printed as a number after "FAT", so the text reads back correctly as long as
    // LAYOUT_FAT12 and LAYOUT_FAT16 have the values 12 and 16.
    out << " type=" << (e.Kind == LAYOUT_DOS ? "DOS" : "ZIDAZUR") << " start=" << e.StartCyl
        << " end=" << e.EndCyl << " active=" << (e.Active == kActiveEntry ? "yes" : "no")
        << " format=" << (e.Volume == LAYOUT_NO_VOLUME ? "none" : "FAT" + std::to_string(e.Volume));
    // A label the reader would refuse goes into a comment, so that the line still parses. That
    // comment runs to the end of the line, so no key may be written after it.
    if (e.Label[0] != '\0' && volume_label_fault(e.Label).empty())
      out << " label=" << e.Label;
    else if (e.Label[0] != '\0')
      out << "  # labelled '" << e.Label << "', which label= cannot give";
    for (int k = 0; k < disk.Table.Count; k++) {
      const ListedEntry& found = disk.Table.Entries[k];
      // The listing found a volume but the layout has none for this slot. The note keeps
      // format=none from passing for a partition without a volume.
      if (found.Slot == n && e.Volume == LAYOUT_NO_VOLUME && found.Volume.FatBits != 0)
        out << "  # holds a FAT" << int{found.Volume.FatBits}
            << " volume the formatter would not make here";
    }
    out << "\n";
  }
  return out.str();
}

}  // namespace cli
