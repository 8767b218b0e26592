#include "image/disk_image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "doubles/recording_store.h"
#include "support/machine_fixture.h"

namespace {

using image::Block;
using image::DiskImage;

class DiskImageTest : public ::testing::Test {
 protected:
  std::unique_ptr<DiskImage> open(const std::string& path, DiskImage::Options o,
                                  std::string& error) {
    return DiskImage::open(path, o, error);
  }
  ztest::TestMachine tm;  // for its temporary folder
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
  first.reset();
  EXPECT_NE(open(path, {}, error), nullptr) << error;
}

// An open-file-description lock on a byte range of `path`, as emulators take
// them (QEMU locks single bytes at 100 and up); -1 when refused. The lock
// lasts while the returned descriptor is open.
int OfdLock(const std::string& path, short type, off_t start, off_t length) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = start;
  l.l_len = length;
  if (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &l) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

TEST_F(DiskImageTest, RecordLocksOfOtherProgramsAreSeenBothWays) {
  std::string path = tm.make_image("ofd.img", 8 * 512);
  DiskImage::Options ro;
  ro.read_only = true;
  for (DiskImage::Options o : {DiskImage::Options{}, ro}) {
    SCOPED_TRACE(o.read_only ? "read-only" : "writable");
    std::string error;
    // Any lock of another program, shared or not, even past the image's end.
    for (short type : {short{F_RDLCK}, short{F_WRLCK}}) {
      for (off_t start : {off_t{100}, off_t{1} << 40}) {
        int held = OfdLock(path, type, start, 1);
        ASSERT_GE(held, 0);
        EXPECT_EQ(open(path, o, error), nullptr) << type << " at " << start;
        EXPECT_EQ(error, path + ": the image is in use by another program");
        ::close(held);
      }
    }
    // While the image is open here, other programs get no lock on any byte;
    // a read-only image still admits other readers' shared locks only.
    auto image = open(path, o, error);
    ASSERT_NE(image, nullptr) << error;
    EXPECT_EQ(OfdLock(path, F_WRLCK, 200, 1), -1);
    int shared = OfdLock(path, F_RDLCK, 200, 1);
    EXPECT_EQ(shared >= 0, o.read_only);
    if (shared >= 0) ::close(shared);
    image.reset();
    int after = OfdLock(path, F_WRLCK, 0, 0);
    EXPECT_GE(after, 0) << "the lock ends with the image";
    if (after >= 0) ::close(after);
  }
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
  ASSERT_TRUE(img->read(0, back));
  EXPECT_EQ(back, b);
}

TEST_F(DiskImageTest, WritesOnlyInsideTheImage) {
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
  auto log = std::make_shared<ztest::StoreLog>();
  DiskImage::Options o;
  o.layer_store = [log](std::unique_ptr<image::BlockStore> own) {
    return std::make_unique<ztest::RecordingStore>(std::move(own), log);
  };
  auto img = open(path, o, error);
  ASSERT_NE(img, nullptr) << error;
  Block b{};
  b.fill(0x5A);  // a change: a block written with what it holds is not made durable
  ASSERT_TRUE(img->write(3, b));
  EXPECT_TRUE(img->needs_sync());
  EXPECT_TRUE(log->syncs().empty());
  ASSERT_TRUE(img->write(0, b));  // block 0: at once, with what came before it
  EXPECT_FALSE(img->needs_sync());
  EXPECT_EQ(log->syncs(), std::vector<size_t>{2});
  ASSERT_TRUE(img->write(3, b));  // the same bytes again: nothing reaches the store
  ASSERT_TRUE(img->sync());       // nothing new to make durable
  EXPECT_EQ(log->writes(), (std::vector<uint64_t>{3, 0}));
  EXPECT_EQ(log->syncs().size(), 1u);
}

}  // namespace
