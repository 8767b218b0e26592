/*
 * Reads one fault setting by matching its name, splitting off the block, and checking what is left
 * against what that kind of fault takes. A text with no known name is handed back as no fault, so
 * the caller can word the message.
 */
#include "machine/disk_faults.h"

#include "platform/number_text.h"

namespace machine {
namespace {

// The fault a setting names and what follows its name; false when it names
// none.
bool fault_kind(std::string_view s, DiskFault::Kind& kind, std::string_view& arg) {
  // In the order of kDiskFaultSettings, as the index joins the two lists; the assertion checks
  // only their lengths.
  static constexpr DiskFault::Kind kKinds[] = {
      DiskFault::Kind::execution_time, DiskFault::Kind::io_error, DiskFault::Kind::no_pickup,
      DiskFault::Kind::no_interrupt};
  static_assert(std::size(kKinds) == std::size(kDiskFaultSettings));
  for (size_t i = 0; i < std::size(kKinds); ++i) {
    if (!s.starts_with(kDiskFaultSettings[i])) continue;
    kind = kKinds[i];
    arg = s.substr(kDiskFaultSettings[i].size());
    return true;
  }
  return false;
}

// "TEXT" with its quotes (built in steps: GCC 12 at -O3 takes "\"" +
// std::string for an overlapping copy and would stop the build).
std::string quoted(std::string_view text) {
  std::string out;
  out += '"';
  out += text;
  out += '"';
  return out;
}

}  // namespace

// On a bad setting `f` may already hold a kind and a delay, so use it only when a fault is
// returned.
FaultReading read_disk_fault(std::string_view s, DiskFault& f, std::string& what) {
  std::string_view arg;
  if (!fault_kind(s, f.kind, arg)) return FaultReading::none;
  std::string_view block_text;
  bool has_block = false;
  if (f.kind == DiskFault::Kind::io_error) {
    block_text = arg;
    has_block = true;
  } else if (size_t at = arg.find('@'); at != std::string_view::npos) {
    // "delay=500@12" arrives here as "500@12" and is split into "500" and "12".
    block_text = arg.substr(at + 1);
    has_block = true;
    arg = arg.substr(0, at);
  }
  if (f.kind == DiskFault::Kind::execution_time) {
    auto ms = plat::parse_number(arg);
    if (!ms || *ms > kMaxDelayMs) {
      what = "delay= takes milliseconds, 0 to 600000, optionally @BLOCK";
      return FaultReading::bad;
    }
    f.milliseconds = static_cast<uint32_t>(*ms);
  } else if (f.kind != DiskFault::Kind::io_error && !arg.empty()) {
    what = "unknown setting " + quoted(s) + " (nopickup and nointerrupt take only @BLOCK)";
    return FaultReading::bad;
  }
  // The flag decides, not the text: "nopickup@" goes to the parser and does not pass as a setting
  // without a block.
  if (has_block) {
    auto block = plat::parse_number<uint32_t>(block_text);
    if (!block) {
      what = quoted(s) + ": the block must be a number from 0 to 4294967295";
      return FaultReading::bad;
    }
    f.block = *block;
  }
  return FaultReading::fault;
}

}  // namespace machine
