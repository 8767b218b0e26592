/*
 * Ties each container format to its name, QEMU driver and extension through one table, and tells
 * an image's format from its leading bytes, or from a footer near its end when those match
 * nothing. Lookups by name and extension scan the table, while the accessors index it directly.
 * The option string for opening and the qemu-img command for creating both take the driver name
 * from it. Nothing is kept between calls.
 */
#include "image/image_format.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "image/file_io.h"
#include "image/qemu_tools.h"

namespace image {
namespace {

struct FormatRow {
  ImageFormat format;
  const char* name;
  const char* driver;
  const char* extension;
};

// Rows must stand in the order of the ImageFormat values, because row() uses the value as an
// index.
constexpr FormatRow kFormats[] = {
    {ImageFormat::raw, "raw", "raw", ""},         {ImageFormat::qcow2, "qcow2", "qcow2", ".qcow2"},
    {ImageFormat::vhd, "vhd", "vpc", ".vhd"},     {ImageFormat::vdi, "vdi", "vdi", ".vdi"},
    {ImageFormat::vmdk, "vmdk", "vmdk", ".vmdk"},
};

const FormatRow& row(ImageFormat f) { return kFormats[static_cast<int>(f)]; }

// QEMU's option syntax doubles a comma inside a value.
std::string option_value(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == ',') out += ',';
  }
  return out;
}

constexpr char kQcowMagic[] = "QFI\xfb";
constexpr char kVhdCookie[] = "conectix";
constexpr char kVmdkSparseMagic[] = "KDMV";
constexpr char kVmdkDescriptor[] = "# Disk DescriptorFile";
constexpr size_t kVmdkFlagsAt = 8;  // little-endian
constexpr uint32_t kVmdkCompressedGrains = uint32_t{1} << 16;
constexpr size_t kVdiSignatureAt = 64;
constexpr uint32_t kVdiSignature = 0xBEDA107F;
constexpr size_t kVhdFooterBytes = 512;
constexpr size_t kHeaderBytes = 512;

// The length comes from strlen, so a magic may hold no zero byte. A buffer shorter than the magic
// is no match.
bool starts_with(const uint8_t* p, size_t n, const char* magic) {
  size_t m = std::strlen(magic);
  return n >= m && std::memcmp(p, magic, m) == 0;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values, which a plain char above 127 can be, hence
           // the casts.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

const char* format_name(ImageFormat f) { return row(f).name; }
const char* format_driver(ImageFormat f) { return row(f).driver; }
const char* format_names() { return "raw, qcow2, vhd, vdi, vmdk"; }

std::optional<ImageFormat> format_named(std::string_view name) {
  for (const FormatRow& r : kFormats) {
    if (equal_ignoring_case(name, r.name) || equal_ignoring_case(name, r.driver)) return r.format;
  }
  return std::nullopt;
}

std::optional<ImageFormat> format_of_extension(std::string_view path) {
  for (const FormatRow& r : kFormats) {
    std::string_view ext = r.extension;
    // Raw has no extension and would match every path. A name that is nothing but the extension,
    // such as ".vhd", does not count either.
    if (ext.empty() || path.size() <= ext.size()) continue;
    if (equal_ignoring_case(path.substr(path.size() - ext.size()), ext)) return r.format;
  }
  return std::nullopt;
}

bool detect_format(int fd, uint64_t size, ImageFormat& out) {
  std::array<uint8_t, kHeaderBytes> head{};
  // An image shorter than 512 bytes is read only as far as it goes, and an empty one is raw
  // without a read.
  const size_t n = static_cast<size_t>(std::min<uint64_t>(size, head.size()));
  if (n > 0 && !pread_all(fd, head.data(), n, 0)) return false;
  uint32_t vdi = 0;
  if (n >= kVdiSignatureAt + 4)
    std::memcpy(&vdi, head.data() + kVdiSignatureAt, 4);  // little-endian
  out = ImageFormat::raw;
  if (starts_with(head.data(), n, kQcowMagic)) {
    out = ImageFormat::qcow2;
  } else if (starts_with(head.data(), n, kVhdCookie)) {
    out = ImageFormat::vhd;
  } else if (starts_with(head.data(), n, kVmdkSparseMagic) ||
             starts_with(head.data(), n, kVmdkDescriptor)) {
    out = ImageFormat::vmdk;
  } else if (vdi == kVdiSignature) {
    out = ImageFormat::vdi;
  } else if (size >= 2 * kVhdFooterBytes) {
    // The array drops the cookie's terminating zero, leaving 8 bytes. For a size of 1049088 they
    // are read at 1048576. Images under 1024 bytes skip this and stay raw.
    std::array<uint8_t, sizeof kVhdCookie - 1> tail{};
    if (!pread_all(fd, tail.data(), tail.size(), size - kVhdFooterBytes)) return false;
    if (std::memcmp(tail.data(), kVhdCookie, tail.size()) == 0) out = ImageFormat::vhd;
  }
  return true;
}

bool vmdk_grains_written_once(int fd) {
  std::array<uint8_t, kVmdkFlagsAt + 4> head{};
  // A failed read gives false just as a VMDK without the sparse header does, so the caller cannot
  // tell them apart.
  if (!pread_all(fd, head.data(), head.size(), 0) ||
      !starts_with(head.data(), head.size(), kVmdkSparseMagic))
    return false;
  // Each byte is widened before its shift, so the top one cannot overflow an int. Bytes 0, 0, 1, 0
  // give 0x10000, which is bit 16, the one tested.
  const uint32_t flags = uint32_t{head[kVmdkFlagsAt]} | uint32_t{head[kVmdkFlagsAt + 1]} << 8 |
                         uint32_t{head[kVmdkFlagsAt + 2]} << 16 |
                         uint32_t{head[kVmdkFlagsAt + 3]} << 24;
  return (flags & kVmdkCompressedGrains) != 0;
}

std::string qemu_image_options(const std::string& path, ImageFormat format) {
  struct stat st {};
  // A path that stat cannot reach is treated as a regular file.
  const char* protocol =
      ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode) ? "host_device" : "file";
  // The path "a,b.vdi" goes in as "a,,b.vdi"; with a single comma, QEMU would take "b.vdi" for a
  // further option.
  return std::string("driver=") + format_driver(format) + ",file.driver=" + protocol +
         ",file.filename=" + option_value(path);
}

bool create_formatted_image(const std::string& path, ImageFormat format, uint64_t bytes,
                            std::string& error) {
  std::vector<std::string> argv = {"qemu-img", "create", "-q", "-f", format_driver(format)};
  // A VHD keeps the size asked for rather than one rounded to a geometry.
  if (format == ImageFormat::vhd)
    argv.insert(argv.end(), {"-o", "subformat=dynamic,force_size=on"});
  // A relative name with a colon would read as a protocol ("nbd:...").
  argv.push_back(path.starts_with("/") ? path : "./" + path);
  argv.push_back(std::to_string(bytes));
  std::string output;
  const int status = run_qemu_tool(argv, output, error);
  if (status != 0) {
    // With a negative status the error text has no subject of its own, so "it " supplies one.
    error = path + ": cannot create the " + format_name(format) +
            " image: " + (status < 0 ? "it " : "") + error;
    return false;
  }
  return true;
}

}  // namespace image
