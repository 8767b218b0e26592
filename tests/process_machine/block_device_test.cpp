// A disk on a block device (a loop device over a file in the test's folder).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include "image/disk_image.h"
#include "support/loop_device.h"
#include "support/machine_fixture.h"
#include "support/run_process.h"

namespace {

using ztest::LoopDevice;

TEST(BlockDevice, DiskOnALoopDevice) {
  ztest::TestMachine tm;
  std::string backing = tm.make_image("backing.img", 2048 * 512);
  LoopDevice loop(backing);
  ASSERT_TRUE(loop.ok()) << "losetup: " << loop.path();
  std::string error;
  auto img = image::DiskImage::open(loop.path(), {}, error);
  ASSERT_NE(img, nullptr) << error;
  EXPECT_FALSE(img->read_only());
  EXPECT_EQ(img->blocks(), 2048u);
  EXPECT_EQ(image::DiskImage::open(loop.path(), {}, error), nullptr);
  EXPECT_EQ(error, loop.path() + ": the device is in use (mounted, or open in another program)");
  machine::Block b;
  b.fill(0xC3);
  ASSERT_TRUE(img->write(2047, b));
  ASSERT_TRUE(img->sync());
  img.reset();
  std::ifstream in(backing, std::ios::binary);
  in.seekg(2047 * 512);
  machine::Block back{};
  in.read(reinterpret_cast<char*>(back.data()), back.size());
  EXPECT_EQ(back, b);
}

// losetup --read-only: the kernel lets the device be opened for writing
// and refuses every write, so the disk must know it is read-only from the
// device itself, as it knows a file it may not write.
TEST(BlockDevice, AReadOnlyLoopDeviceOpensReadOnly) {
  ztest::TestMachine tm;
  std::string backing = tm.make_image("backing.img", 2048 * 512);
  LoopDevice loop(backing, LoopDevice::Access::read_only);
  ASSERT_TRUE(loop.ok()) << "losetup: " << loop.why();
  std::string error;
  auto img = image::DiskImage::open(loop.path(), {}, error);
  ASSERT_NE(img, nullptr) << error;
  EXPECT_TRUE(img->read_only());
  ASSERT_EQ(img->notices().size(), 1u);
  EXPECT_EQ(img->notices()[0],
            loop.path() + ": read-only; the disk is listed but writes to it fail");
  machine::Block b;
  b.fill(0xC3);
  EXPECT_FALSE(img->write(0, b));
}

}  // namespace
