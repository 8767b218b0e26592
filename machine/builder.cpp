#include "machine/builder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/disk_image.h"
#include "image/file_io.h"
#include "image/undo_journal.h"
#include "image/unended_run.h"
#include "machine/description.h"
#include "machine/machine.h"
#include "machine/scsi_disk.h"

namespace machine {
namespace {

std::string size_text(uint64_t bytes) {
  const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  int u = 0;
  while (u < 4 && bytes % 1024 == 0 && bytes >= 1024) {
    bytes /= 1024;
    ++u;
  }
  return std::to_string(bytes) + " " + units[u];
}

// A file name as one word of printable ASCII. A UTF-8 lead byte and the
// continuation bytes after it are one character; a byte that is neither
// printable ASCII nor part of such a sequence is one too.
static std::string ascii_of_name(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i++]);
    if (c == ' ') {
      out += '_';
    } else if (c >= 0x20 && c <= 0x7E) {
      out += static_cast<char>(c);
    } else {
      if (c >= 0xC0)
        while (i < name.size() && (static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) ++i;
      out += '?';
    }
  }
  return out;
}

// The INQUIRY product of a disk given without product=: its image's file
// name, so that the disk menu tells the images apart. At most one character
// short of the field's width, so that a blank parts it from the revision
// that follows (the program reads the name as words): a longer name loses
// its extension first ("slot1-target0.img" is "slot1-target0"); one still
// too long keeps its end, where names made one after another differ
// ("project-alpha-disk1.img" is "~lpha-disk1.img"). Blanks become '_' (the
// name stays one word), other characters that are not printable ASCII '?':
// one for each UTF-8 character, so that a name is measured as it reads.
std::string product_of_path(const std::string& path) {
  constexpr size_t kWidth = kProductFieldWidth - 1;
  size_t slash = path.rfind('/');
  std::string name = ascii_of_name(path.substr(slash == std::string::npos ? 0 : slash + 1));
  if (name.empty()) return kDefaultDiskProduct;
  if (size_t dot = name.rfind('.');
      name.size() > kWidth && dot != std::string::npos && dot > 0 && dot <= kWidth)
    name.resize(dot);
  if (name.size() > kWidth) {
    name.erase(0, name.size() - (kWidth - 1));
    name.insert(name.begin(), kCutMark);
  }
  return name;
}

// Disks whose names would still look alike in the disk menu (the same
// vendor and product) are numbered: "#1", "#2", ... in place of the end of
// the names made from image files (a product= given stays as it is).
void number_look_alikes(const std::vector<const DiskDescription*>& disks,
                        std::vector<std::string>& products) {
  constexpr size_t kWidth = kProductFieldWidth - 1;
  auto vendor = [&](size_t i) {
    return disks[i]->vendor.empty() ? std::string(kDefaultVendor) : disks[i]->vendor;
  };
  const std::vector<std::string> shown = products;
  std::vector<bool> done(disks.size(), false);
  for (size_t i = 0; i < disks.size(); ++i) {
    if (done[i]) continue;
    std::vector<size_t> alike{i};
    for (size_t j = i + 1; j < disks.size(); ++j)
      if (!done[j] && shown[j] == shown[i] && vendor(j) == vendor(i)) alike.push_back(j);
    if (alike.size() < 2) continue;
    int number = 0;
    for (size_t k : alike) {
      done[k] = true;
      ++number;
      if (!disks[k]->product.empty()) continue;
      char tag[8];
      const size_t tag_len =
          static_cast<size_t>(std::snprintf(tag, sizeof tag, "#%d", number % 1000));
      products[k].resize(std::min(products[k].size(), kWidth - tag_len));
      products[k].append(tag);
    }
  }
}

// The same image named for two disks would be refused by its own lock with
// a misleading message; say what is wrong instead.
bool distinct_images(const MachineDescription& d, std::string& error) {
  struct Seen {
    dev_t dev;
    ino_t ino;
    std::string path;
    std::string origin;
  };
  std::vector<Seen> seen;
  for (const AdapterDescription& a : d.adapters) {
    for (const DiskDescription& disk : a.disks) {
      struct stat st {};
      bool exists = ::stat(disk.path.c_str(), &st) == 0;
      for (const Seen& s : seen) {
        bool same = exists ? (s.dev == st.st_dev && s.ino == st.st_ino) : s.path == disk.path;
        if (same) {
          error = disk.origin + ": the image is already used by " + s.origin + " (both are " +
                  image::image_real_path(disk.path) + ")";
          return false;
        }
      }
      seen.push_back(
          {exists ? st.st_dev : 0, exists ? st.st_ino : 0, exists ? "" : disk.path, disk.origin});
    }
  }
  return true;
}

// The faults a --disk asks for, for testing: on the disk's commands at its
// adapter, or (an I/O error) in the disk itself.
void apply_faults(Adapter& a, ScsiDisk& disk, const DiskDescription& d) {
  for (const DiskFault& f : d.faults) {
    CommandMatch match = CommandMatch::on_target(d.target);
    match.lba = f.block;
    switch (f.kind) {
      case DiskFault::Kind::execution_time:
        a.set_execution_time(std::chrono::milliseconds(f.milliseconds), match);
        break;
      case DiskFault::Kind::io_error:
        disk.inject_io_error(*f.block);
        break;
      case DiskFault::Kind::no_pickup:
        a.inject_no_pickup(match);
        break;
      case DiskFault::Kind::no_interrupt:
        a.inject_no_interrupt(match);
        break;
    }
  }
}

std::unique_ptr<Machine> build(const MachineDescription& d, const BuildOptions& build_options,
                               std::string& error) {
  if (!distinct_images(d, error)) return nullptr;
  const std::vector<std::string> products = disk_products(d);
  size_t disk_number = 0;
  auto m = std::make_unique<Machine>();
  std::vector<std::string> created;
  auto give_up = [&](std::string message) -> std::unique_ptr<Machine> {
    m.reset();  // closes the images first
    for (const std::string& path : created) ::unlink(path.c_str());
    error = std::move(message);
    return nullptr;
  };
  for (const AdapterDescription& ad : d.adapters) {
    std::string why;
    Adapter* a = m->add_adapter(ad.config, why);
    if (!a) return give_up(ad.origin + ": " + why);
    for (const DiskDescription& disk : ad.disks) {
      image::DiskImage::Options options;
      options.format = disk.format ? disk.format : d.format;
      if (build_options.read_only) {
        options.read_only = true;
        options.say_read_only = false;
      } else {
        options.create_bytes = disk.create_bytes ? disk.create_bytes : d.create_bytes;
        options.undo_folder = build_options.undo_folder;
      }
      // Looked for before the image is opened: its run's own journal would
      // stand first among the runs then.
      const auto unended = image::unended_run_notice(
          build_options.read_only ? image::default_undo_folder() : build_options.undo_folder,
          disk.path);
      auto image = image::DiskImage::open(disk.path, options, why);
      if (!image) return give_up(why);
      if (image->created()) {
        created.push_back(disk.path);
        m->add_notice(disk.path + ": created, " + size_text(image->size_bytes()) +
                      (image->format() == image::ImageFormat::raw
                           ? std::string(" (sparse)")
                           : std::string(" (") + image::format_name(image->format()) + ")"));
      }
      for (const std::string& n : image->notices()) m->add_notice(n);
      if (unended) m->add_notice(*unended);
      Identity id{kDirectAccess, false, disk.vendor.empty() ? kDefaultVendor : disk.vendor,
                  products[disk_number++], kDefaultRevision};
      const image::ImageFormat format = image->format();
      std::vector<image::NamedFile> files = image->named_files();
      auto scsi_disk = std::make_unique<ScsiDisk>(std::move(image), std::move(id));
      apply_faults(*a, *scsi_disk, disk);
      m->note_disk_image(ad.config.slot, disk.target, &scsi_disk->image());
      a->attach(disk.target, std::move(scsi_disk));
      m->note_image(ad.config.slot, disk.target, disk.path, image::format_name(format),
                    std::move(files));
    }
  }
  return m;
}

// A missing image is created in its folder: that folder must take it.
bool can_create(const std::string& path, std::string& error) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (::access(folder.c_str(), W_OK | X_OK) == 0) return true;
  error = path + ": cannot create the image: " + std::strerror(errno);
  return false;
}

}  // namespace

std::vector<std::string> disk_products(const MachineDescription& d) {
  std::vector<const DiskDescription*> disks;
  std::vector<std::string> products;
  for (const AdapterDescription& a : d.adapters)
    for (const DiskDescription& disk : a.disks) {
      disks.push_back(&disk);
      products.push_back(disk.product.empty() ? product_of_path(disk.path) : disk.product);
    }
  number_look_alikes(disks, products);
  return products;
}

bool check_machine(const MachineOptions& options, std::string& error) {
  MachineDescription d;
  bool is_default = false;
  if (!describe_machine(options, d, is_default, error)) return false;
  if (is_default) return true;
  if (!distinct_images(d, error)) return false;
  for (const AdapterDescription& ad : d.adapters) {
    for (const DiskDescription& disk : ad.disks) {
      bool create = disk.create_bytes || d.create_bytes;
      struct stat st {};
      if (::stat(disk.path.c_str(), &st) != 0 && errno == ENOENT) {
        if (!create) {
          error = disk.path + ": no such image (give --create SIZE to create it)";
          return false;
        }
        if (!can_create(disk.path, error)) return false;
        continue;
      }
      // Opened for reading only, and closed at once: every check of a real
      // open (kind, lock, size) without a change.
      image::DiskImage::Options options;
      options.read_only = true;
      options.format = disk.format ? disk.format : d.format;
      if (!image::DiskImage::open(disk.path, options, error)) return false;
    }
  }
  return true;
}

std::string default_image_folder() {
  return image::user_folder("XDG_DATA_HOME", ".local/share", "zurar");
}

std::unique_ptr<Machine> build_machine(const MachineOptions& options, std::string& error) {
  return build_machine(options, BuildOptions{}, error);
}

std::unique_ptr<Machine> build_machine(const MachineOptions& given, const BuildOptions& options,
                                       std::string& error) {
  MachineDescription description;
  bool is_default = false;
  if (!describe_machine(given, description, is_default, error)) return nullptr;
  if (is_default) {
    std::string folder = default_image_folder();
    if (folder.empty()) {
      error = "no home folder for the default machine's images (set HOME or XDG_DATA_HOME)";
      return nullptr;
    }
    if (!options.read_only && !image::make_private_folders(folder, error)) return nullptr;
    description = default_machine_description(folder);
    if (options.read_only) {
      for (const AdapterDescription& a : description.adapters) {
        for (const DiskDescription& disk : a.disks) {
          struct stat st {};
          if (::stat(disk.path.c_str(), &st) != 0 && errno == ENOENT) {
            error = disk.path +
                    ": no such image yet (the default machine's images are made by its first run)";
            return nullptr;
          }
        }
      }
    }
  }
  return build(description, options, error);
}

}  // namespace machine
