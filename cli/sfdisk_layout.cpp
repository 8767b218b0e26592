/*
 * Reads sfdisk's two text forms of a partition table, the plain dump and the -J document, into a
 * LayoutFile, and writes a listed disk's table back out as a plain dump. is_sfdisk_layout judges
 * by the text alone, without libfdisk; parse_sfdisk_layout loads libfdisk, then picks a reader.
 * Both readers fill the same list of SfdiskPartition, which to_layout turns into slots, so the
 * rules on type, slot and cylinder grid are the same for both forms. Reading stops at the first
 * fault, whose line and text go back to the caller through Fault.
 */
#include "cli/sfdisk_layout.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "app/apply_layout.h"
#include "app/partition_table.h"
#include "cli/json_document.h"
#include "platform/fdisk_library.h"

namespace cli {
namespace {

// A partition of the dump, as libfdisk (or the -J document) gives it.
struct SfdiskPartition {
  // Counted from 1: faults point at it, and to_layout stores it as the mark of a taken slot, where
  // 0 means free.
  int line;
  int slot;  // -1: the first free one, as sfdisk numbers a line without a name
  // Either may be left out of a line; start and size mean something only when their flag is set,
  // which slot_entry checks before using them.
  bool has_start, has_size;
  uint64_t start, size;
  // Wider than the one byte of a table entry, so that a code above ff can be seen and refused
  // rather than cut down to a valid one.
  unsigned type;
  bool bootable;
};

// sfdisk's type for a partition line without one (a Linux partition).
constexpr unsigned kSfdiskDefaultType = 0x83;
constexpr uint64_t kSectorSize = kBlockSize;
constexpr uint64_t kBlockFieldLimit = uint64_t{1} << 32;

// These deleters call through plat::fdisk(), so a Context or Script may be made only after
// load_fdisk has succeeded. unique_ptr does not call them for a null pointer.
struct UnrefContext {
  void operator()(fdisk_context* c) const { plat::fdisk().unref_context(c); }
};
struct UnrefScript {
  void operator()(fdisk_script* s) const { plat::fdisk().unref_script(s); }
};
using Context = std::unique_ptr<fdisk_context, UnrefContext>;
using Script = std::unique_ptr<fdisk_script, UnrefScript>;

// libfdisk's functions, loaded by the reader's or writer's first call;
// plat::fdisk() is good from then on.
bool load_fdisk(std::string& error) {
  if (plat::fdisk_calls(error)) return true;
  // What plat::fdisk_calls left in `error` is kept as the end of the longer message.
  error = "sfdisk's forms are read and written by libfdisk, which cannot be loaded: " + error;
  return false;
}

// Refers to the caller's own line and text, so at() reports directly into them. It returns false
// so that a reader can refuse in one statement, `return f.at(...)`.
struct Fault {
  int& line;
  std::string& what;
  bool at(int where, std::string text) {
    line = where;
    what = std::move(text);
    return false;
  }
};

std::string_view line_text(std::string_view text, int number) {
  size_t start = 0;
  for (int n = 1; n < number && start < text.size(); ++n) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return {};
    start = end + 1;
  }
  std::string_view rest = text.substr(std::min(start, text.size()));
  rest = rest.substr(0, std::min(rest.find('\n'), rest.size()));
  // The cast matters: std::isspace is undefined for a negative char, which a non-ASCII byte can
  // be. The trim also drops the '\r' of a CRLF line.
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back())))
    rest.remove_suffix(1);
  return rest;
}

// The partition number sfdisk takes from a name such as "disk.img2" or
// "/dev/sda2": its last digits, counted from 1; -1 without digits.
int slot_of_name(std::string_view name) {
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
    name.remove_suffix(1);
  size_t digits = name.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
  // Six digits at most keep std::stoi within an int, where a longer number could make it throw.
  // For "disk1p2" the scan stops at the "p", so "2" gives slot 1; a result of -1 lets to_layout
  // choose the slot.
  if (digits == name.size() || name.size() - digits > 6) return -1;
  return std::stoi(std::string(name.substr(digits))) - 1;
}

// A type as sfdisk writes it ("fe", "0x83", "6"), read by libfdisk's DOS
// label; false for one it does not know.
bool dos_type(fdisk_context* cxt, const std::string& text, unsigned& type) {
  fdisk_label* dos = plat::fdisk().get_label(cxt, "dos");
  fdisk_parttype* parsed = dos ? plat::fdisk().label_parse_parttype(dos, text.c_str()) : nullptr;
  if (!parsed) return false;
  // Both answers are taken before the reference is dropped, as that may free the parsed type.
  // `type` is written even when the result is false.
  const bool known = !plat::fdisk().parttype_is_unknown(parsed);
  type = plat::fdisk().parttype_get_code(parsed);
  plat::fdisk().unref_parttype(parsed);
  return known;
}

// ---- the dump, through libfdisk's script reader -------------------------------

bool header_fault(Fault& f, int line, fdisk_script* dp) {
  // A header that is absent passes. The comparison is exact, so a label in other letter case is
  // refused too.
  const char* label = plat::fdisk().script_get_header(dp, "label");
  if (label && std::strcmp(label, "dos") != 0)
    return f.at(line, std::string("label: ") + label +
                          ": zurar writes a DOS partition table (label: dos) only");
  const char* size = plat::fdisk().script_get_header(dp, "sector-size");
  if (size && std::strcmp(size, "512") != 0)
    return f.at(line, std::string("sector-size: ") + size + ": the disks have 512-byte blocks");
  return true;
}

// Feeds the dump to libfdisk line by line rather than whole, so that each partition and each fault
// can be tied to its line. A read that adds an entry to the script's table was a partition; one
// that does not is treated as a header.
bool read_dump(std::string_view text, std::vector<SfdiskPartition>& out, Fault& f) {
  Context cxt(plat::fdisk().new_context());
  Script dp(cxt ? plat::fdisk().new_script(cxt.get()) : nullptr);
  std::string copy(text);
  // A context or script that could not be made, or an empty text, leaves `in` null, so the one
  // test below covers them all. fmemopen needs a writable buffer, hence `copy`, which is declared
  // first so that it outlives the stream reading from it.
  std::unique_ptr<FILE, decltype(&std::fclose)> in(
      dp && !copy.empty() ? ::fmemopen(copy.data(), copy.size(), "r") : nullptr, std::fclose);
  if (!in) return f.at(1, "cannot read the dump: " + std::string(std::strerror(errno)));
  // sfdisk makes a DOS table on a disk that has none when a dump names no
  // label, and so does this reader.
  plat::fdisk().script_set_header(dp.get(), "label", "dos");
  char buffer[BUFSIZ];
  for (;;) {
    // The count before the read is also the index of the entry that the read may append.
    const size_t before = plat::fdisk().table_get_nents(plat::fdisk().script_get_table(dp.get()));
    const int rc = plat::fdisk().script_read_line(dp.get(), in.get(), buffer, sizeof buffer);
    const int line = plat::fdisk().script_get_nlines(dp.get());
    if (rc > 0) break;  // the end of the dump
    if (rc < 0) {
      // Built in steps: GCC 12 at -O3 takes "'" + std::string for an
      // overlapping copy and would stop the build.
      std::string what;
      what += '\'';
      what += line_text(text, line);
      what += "': sfdisk's script reader refuses it (";
      what += std::strerror(-rc);
      return f.at(line, what + ")");
    }
    fdisk_table* table = plat::fdisk().script_get_table(dp.get());
    if (plat::fdisk().table_get_nents(table) == before) {
      // Checked after each such read, so an unsupported header is reported at its own line and
      // before any partition that follows it.
      if (!header_fault(f, line, dp.get())) return false;
      continue;
    }
    fdisk_partition* pa = plat::fdisk().table_get_partition(table, before);
    fdisk_parttype* type = plat::fdisk().partition_get_type(pa);
    // libfdisk counts partition numbers from 0, as `slot` does, so no 1 is taken off here, unlike
    // in slot_of_name.
    out.push_back({line,
                   plat::fdisk().partition_has_partno(pa)
                       ? static_cast<int>(plat::fdisk().partition_get_partno(pa))
                       : -1,
                   plat::fdisk().partition_has_start(pa) != 0,
                   plat::fdisk().partition_has_size(pa) != 0, plat::fdisk().partition_get_start(pa),
                   plat::fdisk().partition_get_size(pa),
                   type ? plat::fdisk().parttype_get_code(type) : kSfdiskDefaultType,
                   plat::fdisk().partition_is_bootable(pa) != 0});
  }
  return true;
}

// ---- the -J document ------------------------------------------------------------
// libfdisk writes this form but has no reader of it: the JSON library reads
// it, and libfdisk's DOS label its type strings.

bool json_header(const JsonDocument& doc, const Json& table, Fault& f) {
  const Json& label = member(table, "label");
  if (!label.is_null() && (!label.is_string() || label.get<std::string>() != "dos"))
    return f.at(doc.line_of(label),
                "\"label\": " + (label.is_string() ? label.get<std::string>() : label.dump()) +
                    ": zurar writes a DOS partition table (\"dos\") only");
  // As with the label, a null value passes: only a unit that is given and differs is refused.
  const Json& unit = member(table, "unit");
  if (!unit.is_null() && unit != "sectors")
    return f.at(doc.line_of(unit), "\"unit\": the dump's unit is \"sectors\"");
  const Json& size = member(table, "sectorsize");
  if (!size.is_null() && size != kSectorSize)
    return f.at(doc.line_of(size), "\"sectorsize\": the disks have 512-byte blocks");
  return true;
}

bool json_partition(const JsonDocument& doc, fdisk_context* cxt, const Json& p,
                    SfdiskPartition& out, Fault& f) {
  out.line = doc.line_of(p);
  // Must come before the member lookups below, which need an object.
  if (!p.is_object()) return f.at(out.line, "a partition is an object");
  const Json& node = member(p, "node");
  out.slot = node.is_string() ? slot_of_name(node.get<std::string>()) : -1;
  const Json& start = member(p, "start");
  const Json& size = member(p, "size");
  // Checked before get<uint64_t>() is used below: a negative number, a fraction or a string is
  // refused here instead of being converted.
  for (const Json* v : {&start, &size}) {
    if (v->is_null()) continue;
    if (!v->is_number_unsigned())
      return f.at(doc.line_of(*v),
                  std::string("\"") + (v == &start ? "start" : "size") + "\": not a block number");
  }
  out.has_start = !start.is_null();
  out.start = out.has_start ? start.get<uint64_t>() : 0;
  out.has_size = !size.is_null();
  out.size = out.has_size ? size.get<uint64_t>() : 0;
  out.type = kSfdiskDefaultType;
  if (const Json& type = member(p, "type"); !type.is_null()) {
    if (!type.is_string() || !dos_type(cxt, type.get<std::string>(), out.type))
      return f.at(doc.line_of(type), "\"type\": not a DOS partition type");
  }
  const Json& boot = member(p, "bootable");
  if (!boot.is_null() && !boot.is_boolean())
    return f.at(doc.line_of(boot), "\"bootable\": not true or false");
  out.bootable = boot.is_boolean() && boot.get<bool>();
  return true;
}

bool read_json(std::string_view text, std::vector<SfdiskPartition>& out, Fault& f) {
  JsonDocument doc;
  int line = 0;
  std::string what;
  if (!doc.read(text, line, what)) return f.at(line, "not an sfdisk -J document: " + what);
  const Json& table = member(doc.root(), "partitiontable");
  if (!table.is_object()) return f.at(1, "not an sfdisk -J document: no \"partitiontable\"");
  if (!json_header(doc, table, f)) return false;
  const Json& partitions = member(table, "partitions");
  if (!partitions.is_null() && !partitions.is_array())
    return f.at(doc.line_of(partitions), "\"partitions\": not a list");
  Context cxt(plat::fdisk().new_context());
  if (!cxt) return f.at(1, "out of memory");
  // A null "partitions" iterates as an empty list, so such a document gives a layout without
  // partitions.
  for (const Json& p : partitions) {
    SfdiskPartition part{};
    if (!json_partition(doc, cxt.get(), p, part, f)) return false;
    out.push_back(part);
  }
  return true;
}

// ---- a partition as the slot the dialogs make -----------------------------------

std::string type_text(unsigned type) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", type);
  return hex;
}

// The cylinders of a partition on the grid the creation dialog makes: from
// block 63 on cylinder 0, else from a cylinder's first block, to a
// cylinder's last block.
bool on_grid(const SfdiskPartition& p, LayoutEntry& e, Fault& f) {
  const std::string where =
      "start=" + std::to_string(p.start) + ", size=" + std::to_string(p.size) + ": ";
  if (p.size == 0) return f.at(p.line, where + "an empty partition");
  if (p.start + p.size > kBlockFieldLimit)
    return f.at(p.line, where + "ends past the 2^32 blocks a table entry can hold");
  const uint64_t end = p.start + p.size;  // the block after it
  // Block 63 is the one start allowed off a cylinder's first block: start=63, size=882 ends at 945
  // and fills the rest of cylinder 0.
  if (p.start != kSectorsPerTrack && p.start % SectorsPerCylinder != 0)
    return f.at(p.line, where +
                            "off the cylinder grid: a partition starts at block 63 on cylinder "
                            "0, else at a multiple of 945 blocks");
  if (end % SectorsPerCylinder != 0)
    return f.at(p.line, where +
                            "off the cylinder grid: a partition ends with a whole 945-block "
                            "cylinder (start + size a multiple of 945)");
  // `end` is the block after the partition, hence the 1 taken off. With start=945, size=1890 it is
  // 2835, which gives cylinders 1 to 2; start=63 divides down to cylinder 0.
  e.StartCyl = static_cast<uint32_t>(p.start / SectorsPerCylinder);
  e.EndCyl = static_cast<uint32_t>(end / SectorsPerCylinder - 1);
  return true;
}

// Checks one partition and fills its slot in the layout. The order sets which message is given:
// missing fields first, then the type, then the grid.
bool slot_entry(const SfdiskPartition& p, LayoutEntry& e, Fault& f) {
  if (!p.has_start || !p.has_size)
    return f.at(p.line, std::string("no ") + (p.has_start ? "size=" : "start=") +
                            ": a layout gives each partition's first block and size");
  // The cast keeps the low byte only, so 106 hex would look like type 6; the range test beside it
  // is what refuses it.
  const bool dos = IsDOSPartitionType(static_cast<uint8_t>(p.type)) && p.type <= 0xFF;
  // The test below would refuse these types as well; they come first to get a message of their
  // own.
  if (p.type == kTypeExtended || p.type == 0x0F || p.type == 0x85)
    return f.at(p.line, "type=" + type_text(p.type) +
                            ": an extended partition: zurar makes primary partitions only");
  if (!dos && p.type != kTypeZIDAZUR)
    return f.at(p.line, "type=" + type_text(p.type) +
                            ": zurar makes DOS (types 1, 4 and 6) and ZIDAZUR (type fe) "
                            "partitions only");
  e = LayoutEntry{};
  e.Kind = dos ? LAYOUT_DOS : LAYOUT_ZIDAZUR;
  e.Active = p.bootable ? kActiveEntry : 0;
  return on_grid(p, e, f);
}

// Places the partitions in the order given. A line_of_slot of 0 means a free slot, so the array
// must be zero on entry; it is not cleared here. When a fault ends the loop, `file` keeps what was
// filled so far.
bool to_layout(const std::vector<SfdiskPartition>& parts, LayoutFile& file, Fault& f) {
  file.layout = DiskLayout{};
  file.layout.IsVEXA480 = 1;
  file.layout.Cylinders = kSfdiskLayoutCylinders;
  file.header_line = 1;
  for (const SfdiskPartition& p : parts) {
    int slot = p.slot;
    // Takes the first slot free at this point, not one that later lines leave free: an unnamed
    // partition followed by one named 1 makes the second "given twice". With all four taken the
    // loop ends at 4, which the next test refuses.
    if (slot < 0)
      for (slot = 0; slot < 4 && file.line_of_slot[slot] != 0; ++slot) {
      }
    if (slot >= 4)
      return f.at(p.line, p.slot < 0 ? std::string("a fifth partition: a DOS table holds four")
                                     : "partition " + std::to_string(p.slot + 1) +
                                           ": a logical partition: zurar makes primary "
                                           "partitions 1 to 4 only");
    if (file.line_of_slot[slot] != 0)
      return f.at(p.line, "partition " + std::to_string(slot + 1) + " is given twice (line " +
                              std::to_string(file.line_of_slot[slot]) + ")");
    if (!slot_entry(p, file.layout.Slots[slot], f)) return false;
    file.line_of_slot[slot] = p.line;
  }
  return true;
}

// Looks only at the first key after the brace, without parsing: an object in which
// "partitiontable" comes later is not taken for this form.
bool is_json_sfdisk(std::string_view text) {
  const size_t open = text.find_first_not_of(" \t\r\n");
  if (open == std::string_view::npos || text[open] != '{') return false;
  const size_t key = text.find_first_not_of(" \t\r\n", open + 1);
  return key != std::string_view::npos && text.substr(key).starts_with("\"partitiontable\"");
}

}  // namespace

// The first line that is neither blank nor a '#' comment decides; later lines are not looked at. A
// text that opens with a brace is judged as JSON only.
bool is_sfdisk_layout(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && text[first] == '{') return is_json_sfdisk(text);
  size_t start = 0;
  while (start < text.size()) {
    // A last line without a newline ends at the text's size; `start` then passes the size and ends
    // the loop.
    const size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos || line[first] == '#') continue;
    line.remove_prefix(first);
    const size_t colon = line.find(':'), equals = line.find('=');
    // "label: dos", "disk1 : start=...": a name before a colon; the zurar
    // header and entries are key=value words only.
    if (colon != std::string_view::npos && (equals == std::string_view::npos || colon < equals))
      return true;
    for (std::string_view key : {"start=", "size=", "type=", "Id="})
      if (line.starts_with(key)) return true;
    return false;
  }
  return false;
}

// Both readers need libfdisk, the JSON one for its type strings, so it is loaded before either
// runs. On false, `line` and `what` hold the fault and `file` may be partly filled.
bool parse_sfdisk_layout(std::string_view text, LayoutFile& file, int& line, std::string& what) {
  Fault f{line, what};
  if (std::string error; !load_fdisk(error)) return f.at(1, error);
  std::vector<SfdiskPartition> parts;
  if (!(is_json_sfdisk(text) ? read_json(text, parts, f) : read_dump(text, parts, f))) return false;
  return to_layout(parts, file, f);
}

// Writes the header even for a table without entries. Naming the label, unit and sector size makes
// the text one that is_sfdisk_layout recognises and read_dump's header checks accept.
bool sfdisk_dump_text(const ListedDisk& disk, const std::string& image, std::string& out,
                      std::string& error) {
  if (!load_fdisk(error)) return false;
  out = "label: dos\ndevice: " + image + "\nunit: sectors\nsector-size: 512\n\n";
  for (int k = 0; k < disk.Table.Count; ++k) {
    const ListedEntry& e = disk.Table.Entries[k];
    // libfdisk names partitions as sfdisk does ("disk1p2" after a digit).
    char* name = plat::fdisk().partname(image.c_str(), e.Slot + 1u);
    // Without a name from libfdisk the line carries the image's own name. The name is allocated by
    // libfdisk for the caller, hence the free, which does nothing on null.
    out += name ? name : image;
    std::free(name);
    char fields[96];
    std::snprintf(fields, sizeof fields, " : start=%12lu, size=%12lu, type=%x%s\n",
                  static_cast<unsigned long>(e.StartingSector),
                  static_cast<unsigned long>(e.PartitionLength), e.OSType,
                  e.Active == kActiveEntry ? ", bootable" : "");
    out += fields;
  }
  return true;
}

}  // namespace cli
