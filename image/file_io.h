// Whole-buffer reads and writes at an offset, and the per-user folders the
// machine keeps files in.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/whole_io.h"

namespace image {

// Whole-buffer reads and writes, as the platform gives them.
using plat::pread_all;
using plat::pwrite_all;

// Makes the names in folder `path` durable (fsync of the folder): a file
// created, renamed or removed there survives a power failure as a name,
// not only as contents. Best effort: a folder that cannot be opened or
// flushed is left as it is.
void sync_folder(const std::string& path);

// $XDG_VAR/below, else ~/fallback/below (the home folder from $HOME or the
// password database). Relative settings are ignored, as the XDG base
// directory rules ask. Empty when no home folder is known.
std::string user_folder(const char* xdg_var, const char* fallback, const char* below);

// Creates `path` and its missing parents (mode 0700: the user's own files);
// false with `error` set, also when `path` exists but is no folder.
bool make_private_folders(const std::string& path, std::string& error);
// Whether make_private_folders(path) would find or make it, without making
// anything: `path` is a folder, or its nearest existing parent is a folder
// this process may create entries in. false with `error` set as it would be.
bool private_folders_possible(const std::string& path, std::string& error);

}  // namespace image
