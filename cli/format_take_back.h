// A format stopped by a termination signal is taken back: the signal's
// action, run with block writes held, puts the partition's blocks back from
// the run's undo journal before the process ends by the signal.
#pragma once
#include <string>

#include "machine/machine.h"

namespace cli {

// While it lives, a stopped format on `m`'s disks can be taken back. Made
// once the machine is built, gone before the machine is.
class FormatTakeBack {
 public:
  explicit FormatTakeBack(machine::Machine& m);
  ~FormatTakeBack();
  FormatTakeBack(const FormatTakeBack&) = delete;
  FormatTakeBack& operator=(const FormatTakeBack&) = delete;
};

struct TakenBack {
  std::string said;              // the line for standard error; empty: no format was running
  bool image_unchanged = false;  // the run left nothing on the image
};

// Called by a termination signal's action, with block writes held: takes
// back the format the program was writing, if any, and closes every image's
// undo journal with its end record (later writes fail).
TakenBack take_back_stopped_format();

}  // namespace cli
