// A run on an image that did not end (killed, or the power failed while it
// wrote): its journal has no end record, and the image may hold half of
// what the run meant to write. Found when the image is next opened, so that
// the user hears of it and of the way back.
#pragma once
#include <optional>
#include <string>

namespace image {

// The notice for the image at `path` when the newest of its runs kept below
// `undo_folder` that is not undone wrote blocks and did not end; nothing
// otherwise (also when no journal can be read).
std::optional<std::string> unended_run_notice(const std::string& undo_folder,
                                              const std::string& path);

}  // namespace image
