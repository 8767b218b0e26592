// Failures under the adapter, at the image itself: the pwrite of a block or
// the fdatasync after it fails, as on a full file system or a failing
// device. For each, what the screen says and what the image then holds must
// agree: a table reported as not written is not in the image, a format
// reported as failed is not reported as done, and a sync that fails after a
// format is reported by the next command (the table write), which then
// leaves block 0 alone.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "machine/image_faults.h"
#include "support/app_journey.h"
#include "support/wait_until.h"

namespace {

using machine::ImageCall;
using ztest::Block;
using ztest::own_entry;
using ztest::signed_block;
using namespace std::chrono_literals;

// The disk: 40 cylinders, one ZIDAZUR partition on cylinders 1 to 5, which
// the journey either deletes (so leaving the list writes a new block 0) or
// formats (blocks 945 to 5669) before leaving.
constexpr uint64_t kCylinders = 40;
constexpr uint64_t kVolumeFirst = 945, kVolumeEnd = 6 * 945;

enum class Path { DeleteAndLeave, FormatAndLeave };

struct Case {
  const char* name;
  Path path;
  ImageCall call;
  uint64_t lba;  // machine::kAnyBlock: whichever write asks for it
  int error;
  const char* format_says;  // nullptr: no format in the journey
  bool table_refused;       // leaving the list says "Partition Table Not Written!"
};

const Case kCases[] = {
    // Block 0 refused outright, or written but not made durable: either way
    // the table is reported as not written and the image keeps the old one.
    {"Block0WriteFails", Path::DeleteAndLeave, ImageCall::pwrite, 0, EIO, nullptr, true},
    {"Block0WriteFindsTheFileSystemFull", Path::DeleteAndLeave, ImageCall::pwrite, 0, ENOSPC,
     nullptr, true},
    {"Block0SyncFails", Path::DeleteAndLeave, ImageCall::fdatasync, 0, EIO, nullptr, true},
    // A block of the first FAT (the volume's second block) cannot be written.
    {"FormatWriteFails", Path::FormatAndLeave, ImageCall::pwrite, kVolumeFirst + 1, ENOSPC,
     "Formatting FAILED: disk write error", false},
    // The format's blocks are written but the idle sync after them fails:
    // the adapter reports it on the next command, the table write.
    {"SyncAfterFormatFails", Path::FormatAndLeave, ImageCall::fdatasync, machine::kAnyBlock, EIO,
     "Formatting Done", true},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ImageFailures : public ztest::Journey, public ::testing::WithParamInterface<Case> {
 protected:
  void TearDown() override { machine::clear_image_failures(); }
};

TEST_P(ImageFailures, ScreenAndImageAgree) {
  const Case& c = GetParam();
  const Block original = signed_block({{0, own_entry(0xFE, 1, 5)}});
  one_disk(original, kCylinders);
  machine::fail_image_call({m.image_path(1, 0), c.call, c.lba, c.error, 1});
  open_editor();
  ASSERT_EQ(list_lines().size(), 1u) << h->screen_text();

  if (c.path == Path::FormatAndLeave) {
    keys("Enter \"y\"");
    const std::string screen = h->screen_text();
    EXPECT_NE(screen.find(c.format_says), std::string::npos) << screen;
    if (std::string(c.format_says) != "Formatting Done") {
      EXPECT_EQ(screen.find("Formatting Done"), std::string::npos) << screen;
    }
    keys("Esc");
    // The idle sync comes a moment after the format's last write: it has
    // struck before the table is written.
    if (c.call == ImageCall::fdatasync) {
      ASSERT_TRUE(ztest::wait_until([] { return machine::image_failures_left() == 0; }, 10000ms))
          << "the sync never failed";
    }
  } else {
    keys("Del Enter");
    ASSERT_TRUE(list_lines().empty()) << h->screen_text();
  }
  keys("Esc");
  EXPECT_EQ(machine::image_failures_left(), 0) << "the failure never struck";
  const std::string screen = h->screen_text();
  const bool said_not_written = screen.find("Partition Table Not Written!") != std::string::npos;
  EXPECT_EQ(said_not_written, c.table_refused) << screen;
  // No journey here writes a table that differs from the old one and
  // succeeds: block 0 is the old one in each.
  const Block now = block0();
  EXPECT_EQ(now, original) << ztest::first_difference(now, original);
  if (said_not_written) keys("Esc");
  EXPECT_NE(quit_from_disk_menu(), -1);

  // Nothing outside the volume and block 0 was written; the block whose
  // write failed holds nothing of the format.
  for (const machine::BlockWrite& w : m.writes(1, 0))
    EXPECT_TRUE(w.lba == 0 || (w.lba >= kVolumeFirst && w.lba < kVolumeEnd)) << "block " << w.lba;
  if (c.call == ImageCall::pwrite && c.lba != 0) {
    EXPECT_EQ(m.read_block(1, 0, c.lba), machine::Block{});
  }
}

INSTANTIATE_TEST_SUITE_P(AtTheImage, ImageFailures, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
