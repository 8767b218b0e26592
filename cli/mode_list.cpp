// zurar --list [--json]: every disk of the machine and its partition table,
// found along the interactive run's own path with the screen headless and
// the images opened for reading only, so that nothing on the host changes.
#include <cstdio>

#include "app/listing.h"
#include "cli/listing_print.h"
#include "cli/modes.h"
#include "cli/run.h"
#include "machine/builder.h"
#include "platform/process.h"

namespace cli {

int run_list(const cli::CommandLine& cl) {
  std::string error;
  if (!cli::machine_options_valid(cl.machine, error)) return cli::fail_usage(error);
  machine::BuildOptions options;
  options.read_only = true;
  auto m = machine::build_machine(cl.machine, options, error);
  if (!m) return cli::fail(error);
  cli::print_notices(m->notices());

  static DiskListing listing;
  // Nothing on the listing's path reads a key; should anything ask, the run
  // ends rather than waits.
  if (cli::run_without_screen([] { ListDisks(&listing); }) != plat::kStatusNormal) {
    std::fprintf(stderr, "zurar: the listing could not be made\n");
    return plat::kStatusUsage;
  }
  auto image_of = [&](int slot, int target) {
    return ListedImage{m->image_path(slot, target), m->image_format(slot, target),
                       m->image_files(slot, target)};
  };
  if (cl.json)
    print_listing_json(stdout, listing, image_of);
  else
    print_listing_text(stdout, listing, image_of);
  m.reset();
  return cli::end_output(plat::kStatusNormal);
}

}  // namespace cli
