// The emulated PC behind the platform: EISA slots holding adapters of the
// two families, their SCSI targets backed by disk images, and the options
// that describe them. The program never calls this: it reaches the machine
// only through the port bus, the interrupt controllers and physical memory.
#pragma once
#include <array>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "machine/adapter.h"

namespace machine {

inline constexpr int kFirstSlot = 1;
inline constexpr int kLastSlot = 8;

// One machine at a time: building one resets the interrupt controllers, and
// its adapters claim their slots' ports.
class Machine {
 public:
  Machine();
  ~Machine();  // stops firmware threads, releases ports, makes writes durable and unlocks images
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Puts an adapter in its slot; nullptr with `error` set when the slot is
  // out of range or taken, or its ports are in use.
  Adapter* add_adapter(const AdapterConfig& config, std::string& error);
  Adapter* adapter(int slot);

  // Things the user should be told before the run (images created,
  // read-only, size not a whole number of blocks, capacity capped).
  const std::vector<std::string>& notices() const { return notices_; }
  void add_notice(std::string text) { notices_.push_back(std::move(text)); }

  // The image behind target `target` of the adapter in `slot`, as given on
  // the command line; empty when there is none.
  std::string image_path(int slot, int target) const;
  void note_image(int slot, int target, std::string path);

 private:
  std::array<std::unique_ptr<Adapter>, kLastSlot + 1> slots_;
  std::vector<std::string> notices_;
  std::map<std::pair<int, int>, std::string> images_;
};

// Builds the machine described by the machine options of the command line:
//   IMAGE...        disks on targets 0, 1, ... of a VEXA 480 primary adapter in slot 1
//   --adapter SLOT:FAMILY[,secondary][,primary][,restart][,irq=N][,base=0xNNN]
//   --disk SLOT:TARGET:PATH[,vendor=TEXT][,product=TEXT][,delay=MS[@BLOCK]][,ioerror=BLOCK]
//                   [,nopickup[@BLOCK]][,nointerrupt[@BLOCK]]
//   --create SIZE   create missing images of this size, sparse
//   --machine FILE  the same options, one per line, # comments
// Options may also be written --name=value; "--" ends the options. `args`
// holds only these (the entry point keeps its own options). With none of
// them it builds the default machine (default_machine_description()). On bad
// input returns nullptr and sets `error` to a one-line message for standard
// error, without the program's name.
std::unique_ptr<Machine> build_from_args(std::span<const std::string> args, std::string& error);

// Checks the machine options as build_from_args() would, without creating,
// changing or keeping anything: the options, and each image (an existing
// one must be usable, a missing one needs --create and a folder it can be
// made in). The default machine is not checked here (its folder and
// images are made on first use). false with `error` set as build_from_args()
// sets it.
bool check_args(std::span<const std::string> args, std::string& error);

// How the images of a built machine are used.
struct BuildOptions {
  // Images opened for reading only, none created, no folder made: a machine
  // that changes nothing on the host (a listing).
  bool read_only = false;
  // Keep each image's undo journal below this folder; empty: no journals.
  std::string undo_folder;
};
std::unique_ptr<Machine> build_from_args(std::span<const std::string> args,
                                         const BuildOptions& options, std::string& error);

// The folder of the default machine's images: $XDG_DATA_HOME/zurar, or
// ~/.local/share/zurar. Empty when no home folder is known.
std::string default_image_folder();

}  // namespace machine
