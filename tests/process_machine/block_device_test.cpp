// A disk on a block device (a loop device over a file in the test's folder).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include "machine/disk_image.h"
#include "support/machine_fixture.h"
#include "support/run_process.h"

namespace {

// Newlines at the end of the output are stripped, so the device path losetup prints can be used as
// a file name.
std::string output_of(const std::string& program, const std::vector<std::string>& args) {
  std::string out = ztest::run_process(program, args).out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A loop device over `file`, detached when the test ends.
class LoopDevice {
 public:
  explicit LoopDevice(const std::string& file)
      : path_(output_of("losetup", {"--find", "--show", file})) {}
  ~LoopDevice() {
    // When losetup failed, path_ holds whatever it printed, possibly nothing, and there is no
    // device to detach.
    if (ok()) ztest::run_process("losetup", {"--detach", path_});
  }
  bool ok() const { return path_.rfind("/dev/loop", 0) == 0; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(BlockDevice, DiskOnALoopDevice) {
  ztest::TestMachine tm;
  std::string backing = tm.make_image("backing.img", 2048 * 512);
  // Declared after tm and before img, so even when an assertion ends the test early the image is
  // destroyed first, then the device is detached, and tm goes last.
  LoopDevice loop(backing);
  ASSERT_TRUE(loop.ok()) << "losetup: " << loop.path();
  std::string error;
  auto img = machine::DiskImage::open(loop.path(), {}, error);
  ASSERT_NE(img, nullptr) << error;
  EXPECT_FALSE(img->read_only());
  EXPECT_EQ(img->blocks(), 2048u);
  // img still holds the device here, so a second open must fail and say why.
  EXPECT_EQ(machine::DiskImage::open(loop.path(), {}, error), nullptr);
  EXPECT_EQ(error, loop.path() + ": the device is in use (mounted, or open in another program)");
  machine::Block b;
  b.fill(0xC3);
  // Block 2047 is the last of the 2048, at byte 1048064 of the backing file.
  ASSERT_TRUE(img->write(2047, b));
  ASSERT_TRUE(img->sync());
  img.reset();
  std::ifstream in(backing, std::ios::binary);
  in.seekg(2047 * 512);
  machine::Block back{};
  in.read(reinterpret_cast<char*>(back.data()), back.size());
  EXPECT_EQ(back, b);
}

}  // namespace
