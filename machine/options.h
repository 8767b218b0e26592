// The machine part of a command line, as given: what each option said, in
// order, with where it was said. The command-line parser fills it; the
// builder checks it value by value (describe_machine()).
#pragma once
#include <string>
#include <vector>

namespace machine {

struct MachineOption {
  enum class Kind {
    image,    // a disk image alone: the next target of the slot 1 adapter
    adapter,  // --adapter SLOT:FAMILY[,...]
    disk,     // --disk SLOT:TARGET:PATH[,...]
    create,   // --create SIZE
    format,   // --format NAME
    // What could not be taken as an option (an unknown one, a missing
    // value, an unreadable machine file): kept in its place, so that the
    // first fault of the description is the one reported, whether it lies
    // in a value or around one. `value` holds the whole message.
    fault,
  };
  Kind kind = Kind::image;
  std::string value;   // as given
  std::string origin;  // for messages: "--disk 1:0:a.img", or the image path as given
  std::string folder;  // relative image paths are taken from here (a machine file's); "" as given
  std::string place;   // "FILE:LINE" of a machine file line; "" on the command line
};

struct MachineOptions {
  std::vector<MachineOption> given;
  // The last --machine FILE given: a file that describes nothing is a
  // mistake, not a wish for the default machine.
  std::string machine_file;
};

}  // namespace machine
