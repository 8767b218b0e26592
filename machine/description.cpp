/*
 * Turns the machine options into a checked description in two passes. The first takes the options
 * in the order given and keeps bare images, adapters and disks apart. The second runs once all of
 * them are known and joins them: bare images get an adapter, interrupt lines and base ports are
 * filled in, and the disks go onto their adapters, so a disk may be given before its adapter.
 * Either pass stops at its first fault and leaves the message in the caller's error string;
 * adapters are written to the caller's description only after the last check.
 */
#include "machine/description.h"

#include <algorithm>
#include <map>
#include <set>
#include <span>

#include "machine/machine.h"
#include "machine/option_values.h"
#include "platform/number_text.h"

namespace machine {
namespace {

// Images given alone share one adapter, one to a target, so its number of targets is their limit.
constexpr int kMaxImages = kTargets;
// Longer vendor and product texts are refused, not cut.
constexpr size_t kVendorWidth = 8;
constexpr size_t kProductWidth = 16;
// Both bounds are multiples of 8, as a base port must be; the highest covers 0x7F8 to 0x7FF.
constexpr uint16_t kLowestBasePort = 0x100;
constexpr uint16_t kHighestBasePort = 0x7F8;

// A disk waiting for its adapter, which a later option may still describe; the slot number is all
// that ties them together until then.
struct PendingDisk {
  int slot;
  DiskDescription disk;
};

// An adapter with a note of what was given for it. The flags, not the values, decide what is
// filled in later, so a given value equal to a default still counts as given.
struct Adapters {
  AdapterDescription desc;
  bool irq_given = false;
  bool base_given = false;
};

// Takes the options value by value, then completes and checks the
// description.
class Collector {
 public:
  // Keeps a reference to the caller's string, which must outlive the collector.
  explicit Collector(std::string& error) : error_(error) {}

  // The first pass. The place is set anew for each option and cleared before a failure returns, so
  // a message of the second pass never carries the place of an option already done.
  bool options(const MachineOptions& options) {
    machine_file_ = options.machine_file;
    for (const MachineOption& o : options.given) {
      place_ = o.place;
      bool ok = true;
      switch (o.kind) {
        // Only queued: whether bare images may stand beside the adapters is known after the last
        // option.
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
        // The value is already a finished message and is passed on as it is. Because it takes its
        // turn among the options, a mistake in an earlier one is reported first.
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

  // The second pass. The order matters: the adapter for bare images must be in the map before
  // lines are assigned and disks are placed, and describe() copies what the other steps completed.
  bool finish(MachineDescription& out, bool& is_default) {
    is_default = images_.empty() && adapters_.empty() && disks_.empty();
    if (is_default) return finish_default(out);
    if (!images_.empty() && !images_adapter()) return false;
    if (!assign_lines() || !assign_bases() || !place_disks()) return false;
    describe(out);
    return true;
  }

 private:
  // A run that describes no machine: the default one, unless a value was
  // given for it.
  bool finish_default(MachineDescription& out) {
    // A machine file that describes nothing is a mistake, not a wish for
    // the default machine (whose images would be created in the home
    // folder).
    if (!machine_file_.empty())
      return fail("--machine " + machine_file_, "describes no adapter and no disk");
    // The default machine's images have sizes of their own; a size given
    // for nothing is a mistake to report, not to ignore.
    if (create_)
      return fail("--create",
                  "names no image to create: give the image (zurar --create SIZE IMAGE) or --disk");
    if (format_)
      return fail("--format",
                  "names no image: give the image (zurar --format FORMAT IMAGE) or --disk");
    out.create_bytes = create_;
    return true;
  }

  // Images given alone go to the targets of one 480 primary in slot 1.
  bool images_adapter() {
    // A --disk may still accompany bare images, since it needs no --adapter here: with two images
    // on targets 0 and 1, --disk 1:2:c.img joins them, while 1:0:c.img clashes with the first
    // image.
    if (!adapters_.empty()) {
      return fail(
          images_.front().first,
          "a disk image alone cannot be combined with --adapter; give it with --disk SLOT:TARGET:PATH");
    }
    // Index 7 is the eighth image, the first one too many, and the message names it.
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
      // Relative to the folder that came with the option, so images from different places may be
      // mixed.
      d.path = relative_to(images_[t].second, images_[t].first);
      d.origin = images_[t].first;
      // Queued behind the disks given with --disk, so a clash over a target is reported against
      // the image.
      disks_.push_back({1, d});
    }
    return true;
  }

  // Each disk onto its adapter's target, which must be free.
  bool place_disks() {
    // Runs over the disks in the order given, so of two disks on one target the later one is
    // refused and the message names the earlier one.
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
    return true;
  }

  // The adapters in slot order, each with its disks in target order.
  void describe(MachineDescription& out) {
    out.adapters.clear();
    // The map is keyed by slot, so walking it gives the slot order the description promises.
    for (auto& [slot, a] : adapters_) {
      // place_disks() has made the targets of an adapter unique, so no two disks compare equal and
      // the order is fully determined.
      std::sort(
          a.desc.disks.begin(), a.desc.disks.end(),
          [](const DiskDescription& x, const DiskDescription& y) { return x.target < y.target; });
      out.adapters.push_back(a.desc);
    }
    out.create_bytes = create_;
    out.format = format_;
  }

  // An origin kept for a later message carries its machine file's line: the
  // checks made once every option is known run outside that line.
  std::string placed(const std::string& origin) const {
    return place_.empty() ? origin : place_ + ": " + origin;
  }

  // The result is always false, so a check can set the message and leave in one return statement.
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
    auto slot = plat::parse_number(head[0]);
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
        auto line = plat::parse_number(p.substr(4));
        if (!line || *line > 15) return fail(origin, "the interrupt line must be 3 to 15");
        if (*line < 3) {
          return fail(origin,
                      "interrupt line " + std::to_string(*line) +
                          " belongs to the system board (timer, keyboard, cascade); use 3 to 15");
        }
        c.irq = static_cast<int>(*line);
        a.irq_given = true;
      } else if (p.rfind("base=", 0) == 0) {
        // The family was read before the settings, so this holds wherever base= stands among them.
        if (c.family != Family::v350) return fail(origin, "base= applies to the 350 family only");
        auto port = plat::parse_number_or_hex(p.substr(5));
        // For example 0x330 is taken, while 0x334 leaves a remainder of 4 and is refused.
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
    // A second adapter for a slot is an error, not a replacement; the message names the first one.
    if (auto it = adapters_.find(c.slot); it != adapters_.end()) {
      return fail(origin, "slot " + std::to_string(c.slot) + " already holds an adapter (" +
                              it->second.desc.origin + ")");
    }
    adapters_[c.slot] = a;
    return true;
  }

  // Splits at the first two colons only, so the path may hold colons itself: "1:0:a:b.img" is slot
  // 1, target 0 and path "a:b.img".
  bool disk(const std::string& value, const std::string& origin, const std::string& dir) {
    size_t c1 = value.find(':');
    size_t c2 = c1 == std::string::npos ? c1 : value.find(':', c1 + 1);
    if (c2 == std::string::npos)
      return fail(origin, "expected SLOT:TARGET:PATH, for example 1:0:disk.img");
    auto slot = plat::parse_number(std::string_view(value).substr(0, c1));
    if (!slot || *slot < kFirstSlot || *slot > kLastSlot)
      return fail(origin, "the slot must be 1 to 8");
    // In "1:0:disk.img" the colons are at 1 and 3, which leaves one character for the target.
    auto target = plat::parse_number(std::string_view(value).substr(c1 + 1, c2 - c1 - 1));
    if (!target || *target >= kTargets) return fail(origin, "the target must be 0 to 6");
    std::string_view rest = std::string_view(value).substr(c2 + 1);
    // The path runs up to the first setting.
    size_t cut = first_setting(rest);
    DiskDescription d;
    d.target = static_cast<int>(*target);
    d.origin = placed(origin);
    // Without settings the cut is npos, and the path is all of the rest.
    std::string_view path = rest.substr(0, cut);
    if (path.empty()) return fail(origin, "no image path");
    d.path = relative_to(dir, path);
    if (cut != std::string_view::npos) {
      // Past the first setting every comma separates, so a vendor or product text cannot hold one,
      // though the path before it can.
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
          // Sets the format of this disk alone; the one given for the whole machine is kept apart
          // in format_.
          if (!format(std::string(s.substr(7)), origin, d.format)) return false;
        } else if (!disk_fault(s, origin, d)) {
          return false;
        }
      }
    }
    // Whether the slot holds an adapter and the target is free is left to place_disks().
    disks_.push_back({static_cast<int>(*slot), d});
    return true;
  }

  // Where the settings of a --disk value begin after its path: at the first
  // comma that starts a known setting, or npos.
  static size_t first_setting(std::string_view rest) {
    // In "a,b.img,delay=5" the comma at 1 is followed by "b.img", which is no setting, so the
    // search goes on to the comma at 7 and the path is "a,b.img".
    for (size_t at = rest.find(','); at != std::string_view::npos; at = rest.find(',', at + 1)) {
      std::string_view s = rest.substr(at + 1);
      if (starts_setting(s, kDiskSettings) || starts_setting(s, kDiskFaultSettings)) return at;
    }
    return std::string_view::npos;
  }

  // A name ending in '=' matches by its start alone. A bare word must also end there, so
  // ",nopickups.img" stays part of a path. An '=' after a bare word still counts as a setting, so
  // that "nopickup=3" is reported as a mistake and not taken into the path.
  static bool starts_setting(std::string_view s, std::span<const std::string_view> names) {
    for (std::string_view name : names) {
      if (!s.starts_with(name)) continue;
      // At the end of the text a comma stands in for the next character, so a bare word in last
      // place matches.
      char next = s.size() > name.size() ? s[name.size()] : ',';
      if (name.back() == '=' || next == ',' || next == '@' || next == '=') return true;
    }
    return false;
  }

  // A setting of --disk that is none of the disk's own: a fault, or a
  // mistake.
  bool disk_fault(std::string_view s, const std::string& origin, DiskDescription& d) {
    DiskFault f;
    std::string what;
    switch (read_disk_fault(s, f, what)) {
      case FaultReading::fault:
        // Faults add up: a disk may be given several, also of the same kind, and they keep their
        // order.
        d.faults.push_back(f);
        return true;
      case FaultReading::bad:
        return fail(origin, what);
      case FaultReading::none:
        break;
    }
    return fail(origin, "unknown setting \"" + std::string(s) +
                            "\" (vendor=TEXT, product=TEXT, format=FORMAT, " +
                            std::string(kDiskFaultForms) + ")");
  }

  // One size for the whole machine; a later --create replaces an earlier one.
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

  // Serves both --format and the format= of a disk; `out` says which of the two is set.
  bool format(const std::string& value, const std::string& origin,
              std::optional<image::ImageFormat>& out) {
    out = image::format_named(value);
    if (!out)
      return fail(origin, "unknown image format \"" + value + "\" (" + image::format_names() + ")");
    return true;
  }

  // Collects the given lines of all adapters first, so that a default never takes a line which a
  // higher slot asks for: with irq=11 on slot 2, slot 1 gets 10 and slot 3 gets 12. Two adapters
  // may be given the same line; that is not refused.
  bool assign_lines() {
    std::set<int> taken;
    for (auto& [slot, a] : adapters_) {
      if (a.irq_given) taken.insert(a.desc.config.irq);
    }
    // Runs on from adapter to adapter and is not reset, so a default is handed out once; when the
    // list is used up, each further adapter gets 11.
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

  // Unlike interrupt lines, base ports cannot be shared: the first loop refuses a port given
  // twice, the second fills in the missing ones around those given. With base=0x330 on slot 1, two
  // more 350 adapters get 0x338 and 0x340.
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
    // With eight slots the search ends at 0x368 at the latest, well inside the range allowed for
    // base=.
    uint16_t next = kDefault350Base;
    for (auto& [slot, a] : adapters_) {
      if (a.base_given || a.desc.config.family != Family::v350) continue;
      while (used.contains(next)) next = static_cast<uint16_t>(next + 8);
      a.desc.config.base_port = next;
      used[next] = a.desc.origin;
    }
    return true;
  }

  // The closing '=' is part of each name: starts_setting() relies on it to tell these from bare
  // words.
  static constexpr std::string_view kDiskSettings[] = {"vendor=", "product=", "format="};

  std::string& error_;
  // Where the option being read stands, put before its messages; empty during the second pass.
  std::string place_;
  std::string machine_file_;                                 // the last --machine FILE given
  std::vector<std::pair<std::string, std::string>> images_;  // path, folder it is relative to
  // Keyed by slot, which allows one adapter to a slot.
  std::map<int, Adapters> adapters_;
  // In the order given, until place_disks() copies them to their adapters.
  std::vector<PendingDisk> disks_;
  std::optional<uint64_t> create_;
  std::optional<image::ImageFormat> format_;
};

}  // namespace

// When the first pass fails, finish() does not run and `is_default` keeps the value it came with.
bool describe_machine(const MachineOptions& options, MachineDescription& out, bool& is_default,
                      std::string& error) {
  Collector c(error);
  return c.options(options) && c.finish(out, is_default);
}

}  // namespace machine
