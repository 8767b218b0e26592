// Images of hostile sizes given to the real program: too small to hold a
// block, exactly one block, exactly 2^32 blocks and beyond (sparse). Each
// gets a clear message or sane behaviour, never a crash and never a write
// outside the image.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/partition_table.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/run_process.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The 64-bit operand matters: shifting a plain int by 32 is undefined.
constexpr uint64_t k2To32 = uint64_t{1} << 32;

std::string Write(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
  return p.string();
}

// A failed open or a short read gives n bytes of 0xEE, so a partly filled buffer is not mistaken
// for the image's content.
std::vector<uint8_t> ReadAt(const std::string& path, uint64_t offset, size_t n) {
  std::vector<uint8_t> b(n, 0xEE);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    if (::pread(fd, b.data(), n, static_cast<off_t>(offset)) != static_cast<ssize_t>(n))
      b.assign(n, 0xEE);
    ::close(fd);
  }
  return b;
}

// Allocated extents of a sparse file: [first byte, end byte).
std::vector<std::pair<uint64_t, uint64_t>> Extents(const std::string& path) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  off_t end = ::lseek(fd, 0, SEEK_END), at = 0;
  while (at < end) {
    // Fails when no data follows `at`, which ends the walk for a file whose tail is a hole.
    off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0) break;
    // The end of the file counts as a hole, so an extent reaching it ends there, and `at` moves
    // forward on every pass.
    off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < 0) hole = end;
    out.emplace_back(data, hole);
    at = hole;
  }
  ::close(fd);
  return out;
}

// Eleven Del keys come before the typed text, to clear what the field already holds; Enter then
// ends the entry.
std::string Field(const std::string& text) {
  std::string k;
  for (int i = 0; i < 11; ++i) k += "Del ";
  return k + "\"" + text + "\" Enter ";
}

class HostileImages : public ::testing::Test {
 protected:
  // Each call rewrites the keys file and sets `screen`, so Screens() is meaningful only after a
  // Run and shows the latest one. Both output streams arrive in r.out.
  ztest::ProcessResult Run(const std::string& image, const std::string& keys) {
    screen = (dir.path() / "screen").string();
    return ztest::run_process(
        ZURAR_BINARY, {"--keys", Write(dir.path() / "keys", keys), "--screen", screen, image},
        {.limit = 120s, .merge_output = true});
  }
  std::string Screens() const { return ztest::read_file(screen); }

  ztest::TempDir dir;
  std::string screen;
};

TEST_F(HostileImages, ImagesSmallerThanOneBlockAreRefused) {
  for (uint64_t bytes : {0, 1, 511}) {
    std::string image =
        ztest::make_image(dir.path() / ("tiny" + std::to_string(bytes) + ".img"), bytes);
    auto r = Run(image, "Esc \"y\"");
    EXPECT_EQ(r.status, 1) << bytes << ": " << r.error << r.out;
    EXPECT_EQ(r.out, "zurar: " + image + ": the image is smaller than one 512-byte block\n");
    EXPECT_EQ(fs::file_size(image), bytes) << "the image was changed";
  }
}

TEST_F(HostileImages, OneBlockImageHasNoRoomButKeepsItsTable) {
  std::string image = ztest::make_image(dir.path() / "one.img", 512);
  // Adapter, disk; try to create each kind of partition; leave.
  auto r = Run(
      image, "Enter Enter Screen Ins Enter Screen Esc Ins \"s\" Screen Esc Esc Esc Esc Esc \"y\"");
  // The loader written on the empty disk is a written table: the REBOOT notice.
  EXPECT_EQ(r.status, 2) << r.error << r.out;
  std::string s = Screens();
  EXPECT_NE(s.find("No Of Cylinders        : 0"), std::string::npos) << s;
  EXPECT_NE(s.find("No Space On Disk"), std::string::npos) << s;
  EXPECT_EQ(fs::file_size(image), 512u);
  // Leaving the list wrote the stored loader with an empty table.
  EXPECT_EQ(ReadAt(image, 0, 512), std::vector<uint8_t>(bootstrap, bootstrap + 512));
}

TEST_F(HostileImages, ImageOfExactly2To32BlocksIsUsedToItsLastBlock) {
  std::string image = ztest::make_image(dir.path() / "huge.img", k2To32 * 512);
  // 2^32 blocks are 4544938 cylinders of 945 blocks: a ZIDAZUR partition on
  // the last 938 of them, formatted.
  const uint32_t first = 4544000, last = 4544937;
  auto r = Run(image, "Enter Enter Screen Ins \"s\" " + Field(std::to_string(first)) +
                          Field(std::to_string(last)) +
                          "Enter Screen Esc Enter Enter \"y\" Screen Esc Esc Esc Esc \"y\"");
  EXPECT_EQ(r.status, 2) << r.error << r.out;
  std::string s = Screens();
  EXPECT_NE(s.find("No Of Cylinders        : 4544938"), std::string::npos) << s;
  EXPECT_NE(s.find("ZIDAZUR│ 4544000 4544937 432"), std::string::npos) << s;  // the compact form
  EXPECT_NE(s.find("Formatting Done"), std::string::npos) << s;
  EXPECT_EQ(fs::file_size(image), k2To32 * 512) << "the image grew or shrank";

  auto b0 = ReadAt(image, 0, 512);
  PartitionEntry e;
  std::memcpy(&e, b0.data() + 446, sizeof e);
  EXPECT_EQ(e.OSType, kTypeZIDAZUR);
  EXPECT_EQ(e.StartingSector, first * 945u);
  EXPECT_EQ(e.PartitionLength, (last - first + 1) * 945u);
  EXPECT_LE(uint64_t{e.StartingSector} + e.PartitionLength, k2To32);
  // Besides block 0, only the volume's first blocks hold data.
  for (auto [from, to] : Extents(image)) {
    if (to <= 4096) continue;  // block 0's page
    EXPECT_GE(from / 512, uint64_t{first} * 945 / 8 * 8) << "data at byte " << from;
    EXPECT_LE(to, k2To32 * 512);
  }
  auto boot = ReadAt(image, uint64_t{first} * 945 * 512, 512);
  EXPECT_EQ(std::memcmp(boot.data() + 3, "MSDOS5.0", 8), 0);
}

TEST_F(HostileImages, ImageBeyond2To32BlocksIsCappedWithANotice) {
  std::string image = ztest::make_image(dir.path() / "beyond.img", (k2To32 + 1000) * 512);
  auto r = Run(image, "Enter Enter Screen Esc Esc Esc \"y\"");
  EXPECT_EQ(r.status, 0) << r.error << r.out;
  EXPECT_NE(r.out.find("larger than 2^32 blocks"), std::string::npos) << r.out;
  EXPECT_NE(Screens().find("No Of Cylinders        : 4544938"), std::string::npos) << Screens();
  EXPECT_EQ(fs::file_size(image), (k2To32 + 1000) * 512);
}

}  // namespace
