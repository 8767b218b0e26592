// Container formats told apart by their magic numbers, and their names as
// the user gives them.
#include "image/image_format.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "platform/unique_fd.h"
#include "support/files.h"

namespace {

using image::ImageFormat;

// One row of the detection table: a file of `size` zero bytes with each text laid over it at its
// offset, and the format that must be found. A text has to end within `size`; one that ran past it
// would make the file longer than the size passed to detect_format.
struct Content {
  const char* name;
  size_t size;
  std::vector<std::pair<size_t, std::string>> bytes;  // at these offsets
  ImageFormat found;
};

// Has to stay above kContents, which copies it: the objects of one file are constructed in the
// order they are defined.
const std::string kVdiSignature("\x7f\x10\xda\xbe", 4);

// The rows try the same cookie at different places. In 4096 bytes a fixed VHD's footer starts at
// 4096 - 512 = 3584; the cookie at 2048, or at byte 1 behind an "x", does not count. The names
// become test names, so they must be unique and hold only letters, digits and underscores.
const Content kContents[] = {
    {"zeros_are_raw", 4096, {}, ImageFormat::raw},
    {"an_mbr_is_raw", 4096, {{510, "\x55\xAA"}}, ImageFormat::raw},
    {"smaller_than_a_block", 100, {{0, "hello"}}, ImageFormat::raw},
    {"empty", 0, {}, ImageFormat::raw},
    {"qcow2_header", 4096, {{0, "QFI\xfb"}}, ImageFormat::qcow2},
    {"dynamic_vhd_footer_copy_at_the_start", 4096, {{0, "conectix"}}, ImageFormat::vhd},
    {"fixed_vhd_footer_at_the_end", 4096, {{4096 - 512, "conectix"}}, ImageFormat::vhd},
    {"cookie_in_the_middle_is_raw", 4096, {{2048, "conectix"}}, ImageFormat::raw},
    {"footer_alone_is_no_fixed_vhd", 512, {{0, "xconectix"}}, ImageFormat::raw},
    {"vdi_signature",
     4096,
     {{0, "<<< Oracle VM VirtualBox Disk Image >>>\n"}, {64, kVdiSignature}},
     ImageFormat::vdi},
    {"vmdk_sparse_header", 4096, {{0, "KDMV"}}, ImageFormat::vmdk},
    {"vmdk_descriptor", 4096, {{0, "# Disk DescriptorFile\nversion=1\n"}}, ImageFormat::vmdk},
};

// GoogleTest finds this by argument type, so it must share Content's namespace; without it a
// failure would print the struct's raw bytes.
void PrintTo(const Content& c, std::ostream* os) { *os << c.name; }

class FormatFromContent : public testing::TestWithParam<Content> {};

TEST_P(FormatFromContent, IsFoundByItsMagicNumbers) {
  const Content& c = GetParam();
  ztest::TempDir dir;
  std::string data(c.size, '\0');
  // Replaces as many bytes as it puts in, so the length stays c.size.
  for (const auto& [at, text] : c.bytes) data.replace(at, text.size(), text);
  const std::string path = dir.write("image", data);
  plat::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  // Starts as a format that just one row expects, so a detection that succeeds without setting it
  // fails on the others.
  ImageFormat found = ImageFormat::qcow2;
  ASSERT_TRUE(image::detect_format(fd.get(), c.size, found));
  EXPECT_EQ(image::format_name(found), std::string(image::format_name(c.found)));
}

INSTANTIATE_TEST_SUITE_P(Contents, FormatFromContent, testing::ValuesIn(kContents),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FormatNames, UserNamesQemuDriversAndExtensions) {
  const std::pair<const char*, std::optional<ImageFormat>> kNames[] = {
      {"raw", ImageFormat::raw}, {"QCOW2", ImageFormat::qcow2},
      {"vhd", ImageFormat::vhd}, {"vpc", ImageFormat::vhd},
      {"vdi", ImageFormat::vdi}, {"vmdk", ImageFormat::vmdk},
      {"qcow", std::nullopt},    {"", std::nullopt},
      {"vhdx", std::nullopt},
  };
  for (const auto& [name, format] : kNames) EXPECT_EQ(image::format_named(name), format) << name;
  // Only the last path component's extension counts: "dir.vhd/a.img" is not a VHD, and ".qcow2" is
  // a hidden file's name without an extension.
  const std::pair<const char*, std::optional<ImageFormat>> kPaths[] = {
      {"a.qcow2", ImageFormat::qcow2}, {"dir.vhd/a.img", std::nullopt}, {"A.VHD", ImageFormat::vhd},
      {"disk.vdi", ImageFormat::vdi},  {"x.vmdk", ImageFormat::vmdk},   {".qcow2", std::nullopt},
      {"disk.img", std::nullopt},      {"qcow2", std::nullopt},
  };
  for (const auto& [path, format] : kPaths)
    EXPECT_EQ(image::format_of_extension(path), format) << path;
  EXPECT_STREQ(image::format_driver(ImageFormat::vhd), "vpc");
}

}  // namespace
