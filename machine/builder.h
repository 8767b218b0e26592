// Builds machines from the machine options of a command line, or the
// default machine with its images in the user's data folder.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "machine/description.h"
#include "machine/machine.h"
#include "machine/options.h"

namespace machine {

// How the images of a built machine are used.
struct BuildOptions {
  // Images opened for reading only, none created, no folder made: a machine
  // that changes nothing on the host (a listing).
  bool read_only = false;
  // Keep each image's undo journal below this folder; empty: no journals.
  std::string undo_folder;
};

// Builds the machine the options describe (describe_machine()); with none
// of them, the default machine (default_machine_description()). On bad
// options or images returns nullptr and sets `error` to a one-line message
// for standard error, without the program's name.
std::unique_ptr<Machine> build_machine(const MachineOptions& options, const BuildOptions& build,
                                       std::string& error);
std::unique_ptr<Machine> build_machine(const MachineOptions& options, std::string& error);

// The INQUIRY products of the disks of `d`, adapter by adapter and disk by
// disk in the description's order: product= where given, else a name made
// from the image's file name that fits the field (a long name keeps its
// end, after kCutMark), with disks that would still look alike in the disk
// menu numbered.
inline constexpr char kCutMark = '~';
std::vector<std::string> disk_products(const MachineDescription& d);

// Checks the options as build_machine() would, without creating, changing
// or keeping anything: the options, and each image (an existing one must be
// usable, a missing one needs --create and a folder it can be made in). The
// default machine is not checked here (its folder and images are made on
// first use). false with `error` set as build_machine() sets it.
bool check_machine(const MachineOptions& options, std::string& error);

// The folder of the default machine's images: $XDG_DATA_HOME/zurar, or
// ~/.local/share/zurar. Empty when no home folder is known.
std::string default_image_folder();

}  // namespace machine
