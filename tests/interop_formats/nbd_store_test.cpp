// The disk image on a container format, in process: what is read back
// while writes are held or in flight, and what the image holds after, as
// qemu-img convert reads it.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>

#include "image/disk_image.h"
#include "interop_formats/format_tools.h"
#include "support/documented_limits.h"

namespace {

using namespace ztest::formats;
using image::DiskImage;
using image::kBlockSize;
using ztest::documented::kNbdBatchBlocks;

image::Block filled(uint64_t lba, uint8_t round) {
  image::Block b{};
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(lba * 7 + i + round * 31);
  return b;
}

struct WritePattern {
  const char* name;
  std::vector<uint64_t> lbas;  // written in this order; a repeat writes new contents
};

std::vector<uint64_t> interleaved(uint64_t a, uint64_t b, uint64_t n) {
  std::vector<uint64_t> out;
  for (uint64_t i = 0; i < n; ++i) out.insert(out.end(), {a + i, b + i});
  return out;
}

std::vector<uint64_t> rewritten(uint64_t n, int times) {
  std::vector<uint64_t> out;
  for (int t = 0; t < times; ++t)
    for (uint64_t i = 0; i < n; ++i) out.push_back(100 + i);
  return out;
}

const WritePattern kPatterns[] = {
    {"two_copies_of_a_table_interleaved", interleaved(40, 2000, 300)},
    {"the_same_blocks_over_several_batches", rewritten(kNbdBatchBlocks - 3, 3)},
    {"block_zero_among_others", {5, 0, 6, 0, 7, 131071}},
};

void PrintTo(const WritePattern& p, std::ostream* os) { *os << p.name; }

class HeldWrites : public testing::TestWithParam<WritePattern> {};

TEST_P(HeldWrites, ReadBackAsWrittenAndLandInOrder) {
  ztest::TempDir dir;
  const std::string image = dir.file("disk.qcow2");
  ASSERT_EQ(qemu_img({"create", "-q", "-f", "qcow2", image, "64M"}).status, 0);
  std::map<uint64_t, image::Block> latest;
  {
    std::string error;
    auto img = DiskImage::open(image, {}, error);
    ASSERT_TRUE(img) << error;
    ASSERT_EQ(img->format(), image::ImageFormat::qcow2);
    std::map<uint64_t, uint8_t> round;
    for (uint64_t lba : GetParam().lbas) {
      image::Block b = filled(lba, round[lba]++);
      ASSERT_TRUE(img->write(lba, b)) << lba;
      latest[lba] = b;
      // Each block reads back as last written, held, in flight or sent.
      image::Block got{};
      ASSERT_TRUE(img->read(lba, got));
      ASSERT_EQ(got, b) << "block " << lba;
    }
  }
  EXPECT_EQ(qemu_check(image), 0);
  const std::string raw = as_raw(image, dir.file("disk.raw"));
  ASSERT_FALSE(raw.empty());
  for (const auto& [lba, b] : latest) {
    EXPECT_EQ(bytes_at(raw, lba * kBlockSize, kBlockSize),
              std::string(reinterpret_cast<const char*>(b.data()), kBlockSize))
        << "block " << lba;
  }
}

INSTANTIATE_TEST_SUITE_P(Qcow2, HeldWrites, testing::ValuesIn(kPatterns),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed write through NBD fails like a raw image's: the daemon gone, the
// write (or the flush behind it) says so, and the image names what happened.
TEST(NbdFailures, DaemonGoneFailsTheWritesAndIsNamed) {
  ztest::TempDir dir;
  const std::string image = dir.file("disk.qcow2");
  ASSERT_EQ(qemu_img({"create", "-q", "-f", "qcow2", image, "64M"}).status, 0);
  std::string error;
  auto img = DiskImage::open(image, {}, error);
  ASSERT_TRUE(img) << error;
  ASSERT_GT(img->daemon_pid(), 0);
  ASSERT_EQ(::kill(img->daemon_pid(), SIGKILL), 0);
  const image::Block b = filled(1, 0);
  bool failed = false;
  for (uint64_t lba = 1; lba <= kNbdBatchBlocks + 1 && !failed; ++lba) failed = !img->write(lba, b);
  failed = failed || !img->sync();
  EXPECT_TRUE(failed);
  image::Block got{};
  EXPECT_FALSE(img->read(0, got));
  EXPECT_EQ(img->daemon_fault().rfind("qemu-nbd was killed by signal 9", 0), 0u)
      << img->daemon_fault();
  EXPECT_NE(img->last_failure().find("(qemu-nbd was killed by signal 9"), std::string::npos)
      << img->last_failure();
}

}  // namespace
