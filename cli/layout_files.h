// The keys of a layout line that fill a volume: files=DIR (a host folder's
// tree copied into the volume's root) and label=NAME, checked as far as
// they can be before any image is opened: the folder is there and holds
// only what a FAT volume can take, it fits a volume of the line's
// cylinders, and the label is one DOS writes.
#pragma once
#include <string>
#include <string_view>

#include "app/apply_layout.h"

namespace cli {

// Why files= and label= cannot be made here (mtools is missing), or "".
std::string volume_fill_tools_fault();

// Why `label` cannot be a volume label, or "".
std::string volume_label_fault(std::string_view label);

// The folder `value` of a layout read from `layout_name`: a relative path
// is taken from the layout file's folder (from the current one for
// standard input).
std::string files_folder(const std::string& layout_name, const std::string& value);

// Why the folder in e.Files cannot go into the volume the line asks for,
// or "".
std::string volume_files_fault(const LayoutEntry& e);

}  // namespace cli
