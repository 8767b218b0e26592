// Failures under the adapter, at the image's store (a ztest::FaultyStore
// under the image): the write of a block fails before anything is written
// or after part of the block was (a short write), or the flush after it
// fails, as on a full file system or a failing device. For each, what the screen says and what the
// image then holds must agree: a table reported as not written is not in the image and one reported
// as written is, a format reported as failed is not reported as done, and a sync that fails after a
// format is reported by the next command (the table write), which then leaves block 0 alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "support/app_journey.h"
#include "support/create_journeys.h"
#include "support/wait_until.h"

namespace {

using ztest::Block;
using ztest::ImageCall;
using ztest::own_entry;
using ztest::signed_block;
using namespace std::chrono_literals;

// The disk: 40 cylinders, one ZIDAZUR partition on cylinders 1 to 5, which
// the journey either deletes or formats (blocks 945 to 5669, then a DOS
// partition is made on cylinders 10 to 20); either way leaving the list
// writes a new block 0.
constexpr uint64_t kCylinders = 40;
constexpr uint64_t kVolumeFirst = 945, kVolumeEnd = 6 * 945;

enum class Path { DeleteAndLeave, FormatAndLeave };

struct Case {
  const char* name;
  Path path;
  ImageCall call;
  uint64_t lba;  // ztest::kAnyBlock: whichever write asks for it
  int error;
  const char* format_says;  // nullptr: no format in the journey
  bool table_refused;       // leaving the list says "Partition Table Not Written!"
  size_t written = 0;       // a short write: the bytes of the block written before the error
};

const Case kCases[] = {
    // Block 0 refused outright, or written but not made durable: either way
    // the table is reported as not written and the image keeps the old one.
    {"Block0WriteFails", Path::DeleteAndLeave, ImageCall::pwrite, 0, EIO, nullptr, true},
    {"Block0WriteFindsTheFileSystemFull", Path::DeleteAndLeave, ImageCall::pwrite, 0, ENOSPC,
     nullptr, true},
    {"Block0SyncFails", Path::DeleteAndLeave, ImageCall::fdatasync, 0, EIO, nullptr, true},
    // Block 0 written up to the end of its first entry (the one deleted),
    // then the file system is full: the old block is put back whole.
    {"Block0WriteIsCutShort", Path::DeleteAndLeave, ImageCall::pwrite, 0, ENOSPC, nullptr, true,
     446 + 16},
    // A block of the first FAT (the volume's second block) cannot be written.
    {"FormatWriteFails", Path::FormatAndLeave, ImageCall::pwrite, kVolumeFirst + 1, ENOSPC,
     "Formatting FAILED: disk write error", false},
    // The boot sector's first 100 bytes reach the file, then it is full:
    // the image puts the block's old contents back.
    {"FormatWriteIsCutShort", Path::FormatAndLeave, ImageCall::pwrite, kVolumeFirst, ENOSPC,
     "Formatting FAILED: disk write error", false, 100},
    // The format's blocks are written but the idle sync after them fails:
    // the adapter reports it on the next command, the table write.
    {"SyncAfterFormatFails", Path::FormatAndLeave, ImageCall::fdatasync, ztest::kAnyBlock, EIO,
     "Formatting Done", true},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ImageFailures : public ztest::Journey, public ::testing::WithParamInterface<Case> {};

TEST_P(ImageFailures, ScreenAndImageAgree) {
  const Case& c = GetParam();
  const Block original = signed_block({{0, own_entry(0xFE, 1, 5)}});
  one_disk(original, kCylinders);
  ztest::StoreFaults& faults = m.faults(1, 0);
  faults.fail({c.call, c.lba, c.error, 1, c.written});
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
      ASSERT_TRUE(ztest::wait_until([&] { return faults.left() == 0; })) << "the sync never failed";
    }
    keys(std::string(ztest::kDos) + ztest::range(10, 20));
    ASSERT_EQ(list_lines().size(), 2u) << h->screen_text();
  } else {
    keys("Del Enter");
    ASSERT_TRUE(list_lines().empty()) << h->screen_text();
  }
  keys("Esc");
  EXPECT_EQ(faults.left(), 0) << "the failure never struck";
  const std::string screen = h->screen_text();
  const bool said_not_written = screen.find("Partition Table Not Written!") != std::string::npos;
  EXPECT_EQ(said_not_written, c.table_refused) << screen;
  // Block 0: the old one where the table was refused, else the new one.
  const Block now = block0();
  const Block written =
      c.path == Path::DeleteAndLeave
          ? signed_block()
          : signed_block({{0, own_entry(0xFE, 1, 5)}, {1, own_entry(0x01, 10, 20)}});
  const Block& expected = c.table_refused ? original : written;
  EXPECT_EQ(now, expected) << ztest::first_difference(now, expected);
  // The message, or the offer to format the partition just made, is closed.
  if (said_not_written || screen.find("New Partition(s) Created") != std::string::npos) keys("Esc");
  EXPECT_NE(quit_from_disk_menu(), -1);

  // Nothing outside the volume and block 0 was written.
  for (const ztest::BlockWrite& w : m.writes(1, 0))
    EXPECT_TRUE(w.lba == 0 || (w.lba >= kVolumeFirst && w.lba < kVolumeEnd)) << "block " << w.lba;
  // The block whose write failed holds nothing of the format: what a short
  // write left (the boot sector's jump and OEM name) is put back.
  if (c.call == ImageCall::pwrite && c.lba != 0) {
    const machine::Block b = m.read_block(1, 0, c.lba);
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0; }));
  }
}

INSTANTIATE_TEST_SUITE_P(AtTheImage, ImageFailures, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
