// Layout files as a user or a script may hand them over: read, checked,
// and, when taken, printed again and read back as the same layout.
#include <string>
#include <string_view>

#include "cli/layout_file.h"
#include "fuzz/inputs.h"

namespace zfuzz {
namespace {

bool same(const DiskLayout& a, const DiskLayout& b) {
  if (a.IsVEXA480 != b.IsVEXA480 || a.Cylinders != b.Cylinders) return false;
  for (int n = 0; n < 4; n++) {
    const LayoutEntry &x = a.Slots[n], &y = b.Slots[n];
    if (x.Kind != y.Kind || x.Active != y.Active || x.OSType != y.OSType) return false;
    // A label is printed as it was read; files= never is (a dump has no
    // folder to name).
    if (std::string_view(x.Label) != y.Label) return false;
    if (x.Kind == LAYOUT_KEEP &&
        (x.StartingSector != y.StartingSector || x.PartitionLength != y.PartitionLength))
      return false;
    if (x.Kind != LAYOUT_KEEP && x.Kind != LAYOUT_EMPTY &&
        (x.StartCyl != y.StartCyl || x.EndCyl != y.EndCyl || x.Volume != y.Volume))
      return false;
  }
  return true;
}

}  // namespace

std::string CheckLayoutInput(std::span<const uint8_t> input) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  std::string error;
  const auto file = cli::parse_layout(text, "fuzz", error);
  if (!file) {
    if (error.rfind("fuzz:", 0) != 0) return "a refusal without its place: " + error + "\n";
    return "";
  }
  if (!error.empty()) return "a layout taken with an error: " + error + "\n";
  LayoutFault fault;
  if (CheckLayout(&file->layout, file->layout.Cylinders, &fault) != LAYOUT_OK)
    return "a layout taken that its own check refuses\n";
  const ListedDisk none{};
  const std::string printed = cli::layout_text(file->layout, none, "fuzz.img");
  const auto again = cli::parse_layout(printed, "printed", error);
  if (!again) return "the printed layout is refused: " + error + "\n" + printed;
  if (!same(again->layout, file->layout))
    return "the printed layout reads back otherwise\n" + printed;
  return "";
}

}  // namespace zfuzz
