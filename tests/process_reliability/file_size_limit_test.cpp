// A write the kernel itself cuts short: the program runs under a file size
// limit (RLIMIT_FSIZE, as prlimit or a shell's `ulimit -f` sets it, with
// SIGXFSZ as it comes: the program ignores it itself) that ends inside a
// block of the volume being formatted. The kernel
// writes the block's bytes up to the limit and refuses the rest (EFBIG);
// the screen must say the format failed, the run end with the status of a
// failed write, and the image hold the old table and the cut block as it
// was (its old bytes put back over those the kernel took), and nothing
// written past it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "support/block0.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/run_process.h"
#include "support/tmux.h"

namespace {

using ztest::Block;

// 40 cylinders; a ZIDAZUR partition on cylinders 1 to 5, whose volume's
// boot sector is block 945.
constexpr uint64_t kBlocks = 945 * 40, kBoot = 945;

Block ReadAt(const std::string& path, uint64_t lba) {
  Block b{};
  b.fill(0xEE);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    if (::pread(fd, b.data(), b.size(), static_cast<off_t>(lba * 512)) != 512) b.fill(0xEE);
    ::close(fd);
  }
  return b;
}

TEST(FileSizeLimit, AFormatWriteCutShortByTheKernelIsReportedAndGoesNoFurther) {
  ztest::TempDir dir;
  const std::string image = dir.file("disk.img");
  const Block old0 = ztest::loader_block({{0, ztest::own_entry(0xFE, 1, 5)}});
  {
    const int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kBlocks * 512)), 0);
    ASSERT_EQ(::pwrite(fd, old0.data(), 512, 0), 512);
    ::close(fd);
  }
  // The editor; format the partition; the outcome; back out and leave.
  const std::string keys = dir.file("keys"), screen = dir.file("screen");
  std::ofstream(keys) << "Enter Enter Enter \"y\" Screen Esc Esc Esc Esc \"y\"";
  const uint64_t limit = kBoot * 512 + 100;
  ztest::ProcessResult r = ztest::run_process(
      "sh",
      {"-c", "exec prlimit --fsize=" + std::to_string(limit) + " " +
                 ztest::shell_quote(ZURAR_BINARY) + " --keys " + ztest::shell_quote(keys) +
                 " --screen " + ztest::shell_quote(screen) + " " + ztest::shell_quote(image)},
      {.env = {"XDG_STATE_HOME=" + dir.file("state")}, .merge_output = true});
  // The run ends with the failed write's status, saying which block and why.
  EXPECT_EQ(r.status, 4) << r.error << r.out;
  EXPECT_EQ(r.out, "zurar: " + image + ": block 945 could not be written: File too large\n");
  const std::string shown = ztest::read_file(screen);
  EXPECT_NE(shown.find("Formatting FAILED: disk write error"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Formatting Done"), std::string::npos) << shown;

  EXPECT_TRUE(ReadAt(image, 0) == old0) << "block 0 changed";
  // Nothing of the volume is left: not the boot sector's first bytes, not
  // anything past it.
  for (uint64_t lba = kBoot; lba < 6 * 945; ++lba)
    ASSERT_TRUE(ReadAt(image, lba) == Block{}) << "block " << lba << " was written";
}

}  // namespace
