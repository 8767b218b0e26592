/*
 * Opens image files directly, without a machine around them, and checks who may open an image,
 * which blocks can be read or written, and when writes are made durable. The image object holds
 * its file from open until it is destroyed, so the order in which tests release it matters. A
 * failed open returns null and leaves its reason in error, while read, write and sync report
 * failure through their result.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "machine/disk_image.h"
#include "support/machine_fixture.h"

namespace {

using machine::Block;
using machine::DiskImage;

class DiskImageTest : public ::testing::Test {
 protected:
  std::unique_ptr<DiskImage> open(const std::string& path, DiskImage::Options o, std::string& error) {
    return DiskImage::open(path, o, error);
  }
  testsupport::TestMachine tm;  // for its temporary folder
};

TEST_F(DiskImageTest, SecondOpenerIsRefusedUntilTheFirstCloses) {
  std::string path = tm.make_image("a.img", 8 * 512);
  std::string error;
  auto first = open(path, {}, error);
  ASSERT_NE(first, nullptr) << error;
  EXPECT_EQ(open(path, {}, error), nullptr);
  EXPECT_EQ(error, path + ": the image is in use by another program");
  DiskImage::Options ro;
  ro.read_only = true;
  EXPECT_EQ(open(path, ro, error), nullptr);  // a reader would see half-done writes
  // Destroying the first image gives up its hold on the file, so the same open that failed above
  // now works.
  first.reset();
  EXPECT_NE(open(path, {}, error), nullptr) << error;
}

TEST_F(DiskImageTest, ReadOnlyImageRefusesWritesAndStaysUnchanged) {
  Block b;
  b.fill(0x42);
  std::string path = tm.make_image("ro.img", 8 * 512, b);
  DiskImage::Options ro;
  ro.read_only = true;
  std::string error;
  auto img = open(path, ro, error);
  ASSERT_NE(img, nullptr) << error;
  EXPECT_TRUE(img->read_only());
  ASSERT_EQ(img->notices().size(), 1u);
  EXPECT_EQ(img->notices()[0], path + ": read-only; the disk is listed but writes to it fail");
  Block zero{};
  EXPECT_FALSE(img->write(0, zero));
  Block back{};
  // Reading back the 0x42 pattern shows that the refused write changed nothing.
  ASSERT_TRUE(img->read(0, back));
  EXPECT_EQ(back, b);
}

TEST_F(DiskImageTest, WritesOnlyInsideTheImage) {
  // 4 × 512 + 17 = 2065 bytes make 4 whole blocks, numbered 0 to 3. Block 4 is refused although 17
  // of its bytes exist.
  std::string path = tm.make_image("w.img", 4 * 512 + 17);
  std::string error;
  auto img = open(path, {}, error);
  ASSERT_NE(img, nullptr) << error;
  EXPECT_EQ(img->blocks(), 4u);
  Block b;
  b.fill(0x99);
  EXPECT_TRUE(img->write(3, b));
  EXPECT_FALSE(img->write(4, b));
  Block out{};
  EXPECT_FALSE(img->read(4, out));
  struct stat st {};
  ::stat(path.c_str(), &st);
  EXPECT_EQ(st.st_size, 4 * 512 + 17);  // the file never grows
}

TEST_F(DiskImageTest, DurabilityPoints) {
  std::string path = tm.make_image("d.img", 8 * 512);
  std::string error;
  auto img = open(path, {}, error);
  ASSERT_NE(img, nullptr) << error;
  // Switched on before the first write so that both writes are counted.
  img->record_writes(true);
  Block b{};
  ASSERT_TRUE(img->write(3, b));
  EXPECT_TRUE(img->needs_sync());
  EXPECT_TRUE(img->recorded_syncs().empty());
  ASSERT_TRUE(img->write(0, b));  // block 0: at once, with what came before it
  EXPECT_FALSE(img->needs_sync());
  // The single entry is 2: that sync came after two writes, the one to block 3 and the one to
  // block 0.
  EXPECT_EQ(img->recorded_syncs(), std::vector<size_t>{2});
  ASSERT_TRUE(img->sync());  // nothing new to make durable
  EXPECT_EQ(img->recorded_syncs().size(), 1u);
}

}  // namespace
