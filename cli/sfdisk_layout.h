// sfdisk's own descriptions of a table as layouts: the dump of `sfdisk
// --dump` (read by libfdisk's script reader, as sfdisk reads it) and the
// document of `sfdisk -J`, each partition taken as the slot the creation
// dialog makes on those cylinders; and the other way, a disk's table as a
// dump that sfdisk applies.
//
//   label: dos
//   unit: sectors
//
//   disk.img1 : start=          63, size=      967617, type=fe
#pragma once
#include <string>
#include <string_view>

#include "app/listing.h"
#include "cli/layout_file.h"

namespace cli {

// An sfdisk dump or -J document carries no disk size: the layout alone is
// checked on the largest disk a table of 32-bit block fields describes, and
// each image on its own cylinders.
inline constexpr uint32_t kSfdiskLayoutCylinders = 4544938;  // 2^32 / 945

// 1 when `text` is in sfdisk's form rather than a zurar layout: its first
// line that is neither blank nor a comment is a dump header ("label: dos")
// or a partition line ("disk1 : start=...", "start=..."), or it is a JSON
// document whose first member is "partitiontable".
bool is_sfdisk_layout(std::string_view text);

// Reads an sfdisk dump or -J document into file.layout (the 480 family, on
// kSfdiskLayoutCylinders) with the line of each slot. On a fault gives
// false with `line` and `what` set: a table other than DOS, another unit or
// sector size, a partition that is not one the dialogs make (off the
// 945-block cylinder grid, of another type, extended or logical), a fifth
// one. The dialog's own checks of the layout are left to the caller.
bool parse_sfdisk_layout(std::string_view text, LayoutFile& file, int& line, std::string& what);

// The table of a listed disk as an sfdisk dump of `image` (each entry's
// slot kept by its partition name), which `sfdisk IMAGE < dump` makes again;
// false with `error` set when libfdisk cannot be loaded.
bool sfdisk_dump_text(const ListedDisk& disk, const std::string& image, std::string& text,
                      std::string& error);

}  // namespace cli
