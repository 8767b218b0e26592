// zurar --dump IMAGE [--family 480|350] [--sfdisk]: the disk's layout as a
// layout file, found as --list finds it (the image read only, on the first
// target of an adapter of the family), so that --apply can make it again
// elsewhere; with --sfdisk as a dump that sfdisk applies.
#include <cstdio>
#include <string>

#include "app/apply_layout.h"
#include "app/listing.h"
#include "cli/layout_file.h"
#include "cli/layout_machine.h"
#include "cli/listing_print.h"
#include "cli/modes.h"
#include "cli/run.h"
#include "cli/sfdisk_layout.h"
#include "machine/builder.h"
#include "platform/process.h"

namespace cli {

namespace {

// What the disk holds besides its table, as comments (sfdisk skips them).
std::string content_comments(const ListedDisk& disk) {
  std::string text;
  if (!disk.Table.Signed) text += "# block 0 has no boot record signature: no partitions\n";
  if (disk.Content.Kind != CONTENT_NONE)
    text += "# " + disk_content_phrase(disk.Content) + ": an apply leaves its block 0 as it is\n";
  return text;
}

// The table as sfdisk's dump: every entry as it is, whichever program wrote
// it, so that sfdisk makes the same table.
int print_sfdisk_dump(const ListedDisk& disk, const std::string& image) {
  std::string text, error;
  if (!cli::sfdisk_dump_text(disk, image, text, error)) return cli::fail(error);
  std::fputs((content_comments(disk) + text).c_str(), stdout);
  return cli::end_output(plat::kStatusNormal);
}

}  // namespace

int run_dump(const cli::CommandLine& cl) {
  const std::string& image = *cl.dump_image;
  const bool is480 = !cl.family || *cl.family == "480";
  std::string error;
  machine::BuildOptions options;
  options.read_only = true;
  auto m =
      machine::build_machine(cli::layout_machine_options(image, is480, cl.machine), options, error);
  if (!m) return cli::fail(error);
  cli::print_notices(m->notices());

  static DiskListing listing;
  if (cli::run_without_screen([] { ListDisks(&listing); }) != plat::kStatusNormal ||
      listing.NumberOfControllers == 0 || listing.Controllers[0].NumberOfDisks == 0)
    return cli::fail(image + ": no disk could be found on it");
  const ListedDisk& disk = listing.Controllers[0].Disks[0];
  if (!disk.TableRead) return cli::fail(image + ": block 0 cannot be read");
  m.reset();
  if (cl.sfdisk) return print_sfdisk_dump(disk, image);

  static DiskLayout layout;
  LayoutOfDisk(&disk, is480, &layout);
  std::string text = cli::layout_text(layout, disk, image) + content_comments(disk);
  // Entries are in 945-block cylinders on both families, but the VEXA 350
  // family counts a disk's cylinders as 2048 blocks each: measured on it, a
  // disk partitioned on the 480 family can hold entries past the cylinders
  // the header says. The dump still shows them as they are, and says that
  // its own apply refuses them.
  if (LayoutFault fault; CheckLayout(&layout, layout.Cylinders, &fault) != LAYOUT_OK) {
    const std::string why = cli::layout_fault_text(layout, fault, layout.Cylinders);
    text += "# an apply refuses this layout: " + why + "\n";
    std::fprintf(stderr, "zurar: %s: this layout cannot be applied as it stands: %s\n",
                 image.c_str(), why.c_str());
  }
  std::fputs(text.c_str(), stdout);
  return cli::end_output(plat::kStatusNormal);
}

}  // namespace cli
