#include "machine/description.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>

#include "machine/machine.h"

namespace machine {
namespace {

constexpr int kMaxImages = kTargets;
constexpr size_t kVendorWidth = 8;
constexpr size_t kProductWidth = 16;
constexpr uint16_t kLowestBasePort = 0x100;
constexpr uint16_t kHighestBasePort = 0x7F8;

std::string hex(unsigned v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

std::optional<uint64_t> parse_number(std::string_view s, int base = 10) {
  if (s.empty() || s.size() > 20) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return std::nullopt;
    if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base))
      return std::nullopt;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  return v;
}

std::optional<uint64_t> parse_port(std::string_view s) {
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
    return parse_number(s.substr(2), 16);
  return parse_number(s);
}

bool printable_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    parts.push_back(
        s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

std::string relative_to(const std::string& dir, std::string_view path) {
  if (path.empty() || path.front() == '/' || dir.empty()) return std::string(path);
  return dir + std::string(path);
}

struct PendingDisk {
  int slot;
  DiskDescription disk;
};

struct Adapters {
  AdapterDescription desc;
  bool irq_given = false;
  bool base_given = false;
};

// Takes the options value by value, then completes and checks the
// description.
class Collector {
 public:
  explicit Collector(std::string& error) : error_(error) {}

  bool options(const MachineOptions& options) {
    machine_file_ = options.machine_file;
    for (const MachineOption& o : options.given) {
      place_ = o.place;
      bool ok = true;
      switch (o.kind) {
        case MachineOption::Kind::image:
          images_.push_back({o.value, o.folder});
          break;
        case MachineOption::Kind::adapter:
          ok = adapter(o.value, o.origin);
          break;
        case MachineOption::Kind::disk:
          ok = disk(o.value, o.origin, o.folder);
          break;
        case MachineOption::Kind::create:
          ok = create(o.value, o.origin);
          break;
        case MachineOption::Kind::format:
          ok = format(o.value, o.origin, format_);
          break;
        case MachineOption::Kind::fault:
          error_ = o.value;
          ok = false;
          break;
      }
      place_.clear();
      if (!ok) return false;
    }
    return true;
  }

  bool finish(MachineDescription& out, bool& is_default) {
    is_default = images_.empty() && adapters_.empty() && disks_.empty();
    // A machine file that describes nothing is a mistake, not a wish for
    // the default machine (whose images would be created in the home
    // folder).
    if (is_default && !machine_file_.empty())
      return fail("--machine " + machine_file_, "describes no adapter and no disk");
    // The default machine's images have sizes of their own; a size given
    // for nothing is a mistake to report, not to ignore.
    if (is_default && create_)
      return fail("--create",
                  "names no image to create: give the image (zurar --create SIZE IMAGE) or --disk");
    if (is_default && format_)
      return fail("--format",
                  "names no image: give the image (zurar --format FORMAT IMAGE) or --disk");
    if (is_default) {
      out.create_bytes = create_;
      return true;
    }
    if (!images_.empty()) {
      if (!adapters_.empty()) {
        return fail(
            images_.front().first,
            "a disk image alone cannot be combined with --adapter; give it with --disk SLOT:TARGET:PATH");
      }
      if (images_.size() > kMaxImages)
        return fail(images_[kMaxImages].first, "at most 7 images (targets 0 to 6)");
      Adapters a;
      a.desc.config.slot = 1;
      a.desc.config.family = Family::v480;
      a.desc.config.primary = true;
      a.desc.origin = "the images' adapter in slot 1";
      adapters_[1] = a;
      for (size_t t = 0; t < images_.size(); ++t) {
        DiskDescription d;
        d.target = static_cast<int>(t);
        d.path = relative_to(images_[t].second, images_[t].first);
        d.origin = images_[t].first;
        disks_.push_back({1, d});
      }
    }
    if (!assign_lines() || !assign_bases()) return false;
    for (PendingDisk& p : disks_) {
      auto it = adapters_.find(p.slot);
      if (it == adapters_.end()) {
        return fail(p.disk.origin, "slot " + std::to_string(p.slot) +
                                       " holds no adapter (add --adapter " +
                                       std::to_string(p.slot) + ":480 or :350)");
      }
      for (const DiskDescription& d : it->second.desc.disks) {
        if (d.target == p.disk.target) {
          return fail(p.disk.origin, "target " + std::to_string(d.target) + " of slot " +
                                         std::to_string(p.slot) + " already holds a disk (" +
                                         d.origin + ")");
        }
      }
      it->second.desc.disks.push_back(p.disk);
    }
    out.adapters.clear();
    for (auto& [slot, a] : adapters_) {
      std::sort(
          a.desc.disks.begin(), a.desc.disks.end(),
          [](const DiskDescription& x, const DiskDescription& y) { return x.target < y.target; });
      out.adapters.push_back(a.desc);
    }
    out.create_bytes = create_;
    out.format = format_;
    return true;
  }

 private:
  // An origin kept for a later message carries its machine file's line: the
  // checks made once every option is known run outside that line.
  std::string placed(const std::string& origin) const {
    return place_.empty() ? origin : place_ + ": " + origin;
  }

  bool fail(std::string_view where, const std::string& what) {
    error_ = (place_.empty() ? "" : place_ + ": ") + std::string(where) + ": " + what;
    return false;
  }

  bool adapter(const std::string& value, const std::string& origin) {
    std::vector<std::string_view> parts = split(value, ',');
    std::vector<std::string_view> head = split(parts[0], ':');
    if (head.size() != 2) return fail(origin, "expected SLOT:FAMILY, for example 1:480");
    Adapters a;
    a.desc.origin = placed(origin);
    AdapterConfig& c = a.desc.config;
    auto slot = parse_number(head[0]);
    if (!slot || *slot < kFirstSlot || *slot > kLastSlot)
      return fail(origin, "the slot must be 1 to 8");
    c.slot = static_cast<int>(*slot);
    if (head[1] == "480")
      c.family = Family::v480;
    else if (head[1] == "350")
      c.family = Family::v350;
    else
      return fail(origin, "unknown adapter family \"" + std::string(head[1]) + "\" (480 or 350)");
    for (size_t i = 1; i < parts.size(); ++i) {
      std::string_view p = parts[i];
      if (p == "secondary") {
        c.primary = false;
      } else if (p == "primary") {
        c.primary = true;
      } else if (p == "restart") {
        c.restart_needed = true;
      } else if (p.rfind("irq=", 0) == 0) {
        auto line = parse_number(p.substr(4));
        if (!line || *line > 15) return fail(origin, "the interrupt line must be 3 to 15");
        if (*line < 3) {
          return fail(origin,
                      "interrupt line " + std::to_string(*line) +
                          " belongs to the system board (timer, keyboard, cascade); use 3 to 15");
        }
        c.irq = static_cast<int>(*line);
        a.irq_given = true;
      } else if (p.rfind("base=", 0) == 0) {
        if (c.family != Family::v350) return fail(origin, "base= applies to the 350 family only");
        auto port = parse_port(p.substr(5));
        if (!port || *port < kLowestBasePort || *port > kHighestBasePort || *port % 8 != 0) {
          return fail(origin, "the base port must be a multiple of 8 from 0x100 to 0x7F8");
        }
        c.base_port = static_cast<uint16_t>(*port);
        a.base_given = true;
      } else {
        return fail(origin, "unknown setting \"" + std::string(p) +
                                "\" (secondary, primary, restart, irq=N, base=0xNNN)");
      }
    }
    if (auto it = adapters_.find(c.slot); it != adapters_.end()) {
      return fail(origin, "slot " + std::to_string(c.slot) + " already holds an adapter (" +
                              it->second.desc.origin + ")");
    }
    adapters_[c.slot] = a;
    return true;
  }

  bool disk(const std::string& value, const std::string& origin, const std::string& dir) {
    size_t c1 = value.find(':');
    size_t c2 = c1 == std::string::npos ? c1 : value.find(':', c1 + 1);
    if (c2 == std::string::npos)
      return fail(origin, "expected SLOT:TARGET:PATH, for example 1:0:disk.img");
    auto slot = parse_number(std::string_view(value).substr(0, c1));
    if (!slot || *slot < kFirstSlot || *slot > kLastSlot)
      return fail(origin, "the slot must be 1 to 8");
    auto target = parse_number(std::string_view(value).substr(c1 + 1, c2 - c1 - 1));
    if (!target || *target >= kTargets) return fail(origin, "the target must be 0 to 6");
    std::string_view rest = std::string_view(value).substr(c2 + 1);
    // The path runs up to the first setting.
    size_t cut = first_setting(rest);
    DiskDescription d;
    d.target = static_cast<int>(*target);
    d.origin = placed(origin);
    std::string_view path = rest.substr(0, cut);
    if (path.empty()) return fail(origin, "no image path");
    d.path = relative_to(dir, path);
    if (cut != std::string_view::npos) {
      std::vector<std::string_view> settings = split(rest.substr(cut + 1), ',');
      for (std::string_view s : settings) {
        if (s.rfind("vendor=", 0) == 0) {
          d.vendor = s.substr(7);
          if (d.vendor.empty() || d.vendor.size() > kVendorWidth || !printable_ascii(d.vendor)) {
            return fail(origin, "the vendor must be 1 to 8 printable ASCII characters");
          }
        } else if (s.rfind("product=", 0) == 0) {
          d.product = s.substr(8);
          if (d.product.empty() || d.product.size() > kProductWidth ||
              !printable_ascii(d.product)) {
            return fail(origin, "the product must be 1 to 16 printable ASCII characters");
          }
        } else if (s.rfind("format=", 0) == 0) {
          if (!format(std::string(s.substr(7)), origin, d.format)) return false;
        } else if (DiskFault f; int r = fault(s, origin, f)) {
          if (r < 0) return false;
          d.faults.push_back(f);
        } else {
          return fail(
              origin,
              "unknown setting \"" + std::string(s) +
                  "\" (vendor=TEXT, product=TEXT, format=FORMAT, delay=MS[@BLOCK], ioerror=BLOCK, "
                  "nopickup[@BLOCK], nointerrupt[@BLOCK])");
        }
      }
    }
    disks_.push_back({static_cast<int>(*slot), d});
    return true;
  }

  // Where the settings of a --disk value begin after its path: at the first
  // comma that starts a known setting, or npos.
  static size_t first_setting(std::string_view rest) {
    for (size_t at = rest.find(','); at != std::string_view::npos; at = rest.find(',', at + 1)) {
      std::string_view s = rest.substr(at + 1);
      for (std::string_view name : kDiskSettings) {
        if (s.rfind(name, 0) != 0) continue;
        char next = s.size() > name.size() ? s[name.size()] : ',';
        if (name.back() == '=' || next == ',' || next == '@' || next == '=') return at;
      }
    }
    return std::string_view::npos;
  }

  // A fault setting of --disk into `f`: 1 when `s` is one, 0 when it is
  // none, -1 (the error set) when it is malformed.
  int fault(std::string_view s, const std::string& origin, DiskFault& f) {
    std::string_view arg;
    if (s.rfind("delay=", 0) == 0) {
      f.kind = DiskFault::Kind::execution_time;
      arg = s.substr(6);
    } else if (s.rfind("ioerror=", 0) == 0) {
      f.kind = DiskFault::Kind::io_error;
      arg = s.substr(8);
    } else if (s.rfind("nopickup", 0) == 0) {
      f.kind = DiskFault::Kind::no_pickup;
      arg = s.substr(8);
    } else if (s.rfind("nointerrupt", 0) == 0) {
      f.kind = DiskFault::Kind::no_interrupt;
      arg = s.substr(11);
    } else {
      return 0;
    }
    std::string_view block_text;
    bool has_block = false;
    if (f.kind == DiskFault::Kind::io_error) {
      block_text = arg;
      has_block = true;
    } else if (size_t at = arg.find('@'); at != std::string_view::npos) {
      block_text = arg.substr(at + 1);
      has_block = true;
      arg = arg.substr(0, at);
    }
    if (f.kind == DiskFault::Kind::execution_time) {
      auto ms = parse_number(arg);
      if (!ms || *ms > kMaxDelayMs) {
        fail(origin, "delay= takes milliseconds, 0 to 600000, optionally @BLOCK");
        return -1;
      }
      f.milliseconds = static_cast<uint32_t>(*ms);
    } else if (f.kind != DiskFault::Kind::io_error && !arg.empty()) {
      fail(origin, "unknown setting \"" + std::string(s) +
                       "\" (nopickup and nointerrupt take only @BLOCK)");
      return -1;
    }
    if (has_block) {
      auto block = parse_number(block_text);
      if (!block || *block > UINT32_MAX) {
        fail(origin, "\"" + std::string(s) + "\": the block must be a number from 0 to 4294967295");
        return -1;
      }
      f.block = static_cast<uint32_t>(*block);
    }
    return 1;
  }

  bool create(const std::string& value, const std::string& origin) {
    auto bytes = parse_size(value);
    if (!bytes) {
      return fail(
          origin,
          "bad size \"" + value +
              "\": a whole number of 512-byte blocks up to 2T, for example 512M, 2G or 1048576");
    }
    create_ = bytes;
    return true;
  }

  bool format(const std::string& value, const std::string& origin,
              std::optional<ImageFormat>& out) {
    out = format_named(value);
    if (!out)
      return fail(origin, "unknown image format \"" + value + "\" (" + format_names() + ")");
    return true;
  }

  bool assign_lines() {
    std::set<int> taken;
    for (auto& [slot, a] : adapters_) {
      if (a.irq_given) taken.insert(a.desc.config.irq);
    }
    size_t next = 0;
    for (auto& [slot, a] : adapters_) {
      if (a.irq_given) continue;
      int line = -1;
      for (; next < std::size(kDefaultLines); ++next) {
        if (!taken.contains(kDefaultLines[next])) {
          line = kDefaultLines[next++];
          break;
        }
      }
      if (line < 0) line = kDefaultLines[0];  // more adapters than free lines: they share
      a.desc.config.irq = line;
      taken.insert(line);
    }
    return true;
  }

  bool assign_bases() {
    std::map<uint16_t, std::string> used;
    for (auto& [slot, a] : adapters_) {
      if (!a.base_given) continue;
      if (auto it = used.find(a.desc.config.base_port); it != used.end()) {
        return fail(a.desc.origin, "base port " + hex(a.desc.config.base_port) +
                                       " is already used by " + it->second);
      }
      used[a.desc.config.base_port] = a.desc.origin;
    }
    uint16_t next = kDefault350Base;
    for (auto& [slot, a] : adapters_) {
      if (a.base_given || a.desc.config.family != Family::v350) continue;
      while (used.contains(next)) next = static_cast<uint16_t>(next + 8);
      a.desc.config.base_port = next;
      used[next] = a.desc.origin;
    }
    return true;
  }

  static constexpr std::string_view kDiskSettings[] = {
      "vendor=", "product=", "format=", "delay=", "ioerror=", "nopickup", "nointerrupt"};
  static constexpr uint64_t kMaxDelayMs = 600000;

  std::string& error_;
  std::string place_;
  std::string machine_file_;                                 // the last --machine FILE given
  std::vector<std::pair<std::string, std::string>> images_;  // path, folder it is relative to
  std::map<int, Adapters> adapters_;
  std::vector<PendingDisk> disks_;
  std::optional<uint64_t> create_;
  std::optional<ImageFormat> format_;
};

}  // namespace

std::optional<uint64_t> parse_size(std::string_view text) {
  size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  auto number = parse_number(text.substr(0, digits));
  if (!number) return std::nullopt;
  std::string suffix;
  for (char c : text.substr(digits))
    suffix += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const std::pair<const char*, int> kUnits[] = {
      {"", 0},     {"B", 0},  {"K", 10},  {"KB", 10},  {"KIB", 10}, {"M", 20},  {"MB", 20},
      {"MIB", 20}, {"G", 30}, {"GB", 30}, {"GIB", 30}, {"T", 40},   {"TB", 40}, {"TIB", 40}};
  int shift = -1;
  for (const auto& [name, s] : kUnits) {
    if (suffix == name) shift = s;
  }
  if (shift < 0) return std::nullopt;
  constexpr uint64_t kLimit = uint64_t{1} << 41;  // 2^32 blocks
  if (*number > (kLimit >> shift)) return std::nullopt;
  uint64_t bytes = *number << shift;
  if (bytes < kBlockSize || bytes % kBlockSize != 0) return std::nullopt;
  return bytes;
}

bool describe_machine(const MachineOptions& options, MachineDescription& out, bool& is_default,
                      std::string& error) {
  Collector c(error);
  return c.options(options) && c.finish(out, is_default);
}

MachineDescription default_machine_description(const std::string& folder) {
  MachineDescription m;
  AdapterDescription a480;
  a480.config.slot = 1;
  a480.config.family = Family::v480;
  a480.config.primary = true;
  a480.config.irq = kDefaultLines[0];
  a480.origin = "the default machine's adapter in slot 1";
  DiskDescription d480;
  d480.target = 0;
  d480.path = folder + "/slot1-target0.img";
  d480.create_bytes = kDefault480DiskBytes;
  d480.origin = "the default machine's disk in slot 1";
  a480.disks.push_back(d480);

  AdapterDescription a350;
  a350.config.slot = 2;
  a350.config.family = Family::v350;
  a350.config.primary = false;
  a350.config.irq = kDefaultLines[1];
  a350.config.base_port = kDefault350Base;
  a350.origin = "the default machine's adapter in slot 2";
  DiskDescription d350;
  d350.target = 0;
  d350.path = folder + "/slot2-target0.img";
  d350.create_bytes = kDefault350DiskBytes;
  d350.origin = "the default machine's disk in slot 2";
  a350.disks.push_back(d350);

  m.adapters = {a480, a350};
  return m;
}

}  // namespace machine
