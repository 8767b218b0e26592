// The format command as the user meets it: the whole program over real
// temporary images, from the partition list to the disk and back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/app_journey.h"
#include "support/create_journeys.h"

namespace {

using ztest::Block;
using ztest::Journey;
using ztest::kDos;
using ztest::kZidazur;
using ztest::own_entry;
using ztest::range;
using ztest::signed_block;

// Drives the format command by keystrokes through the whole program and judges it by the screen,
// the bytes of the disk image and the exit status. Each test prepares one disk from a partition
// table block, opens the editor, types keys and reads fixed screen positions for the outcome.
// Tests in which nothing may be written take the image before the editor opens and compare it
// after the program has quit. The exit status is 2 after a partition was created and 0 otherwise.
class FormatJourney : public Journey {
 protected:
  // Opening at the end makes tellg give the file size; the read then starts again from the
  // beginning. Binary mode keeps the bytes untranslated, so two results can be compared exactly.
  std::string image_bytes() {
    std::ifstream in(m.image_path(1, 0), std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  }
  bool format_offer_shown() const { return cp437(4, 52, 24) == "New Partition(s) Created"; }
  // 35 columns hold the longest outcome text, the write error. Shorter outcomes are compared
  // through substr, with the blanks that follow them.
  std::string outcome() const { return cp437(15, 28, 35); }
};

TEST_F(FormatJourney, YesOnANewPartitionLeavesNothingToOffer) {
  one_disk(signed_block(), 100);
  open_editor();
  keys(std::string(kDos) + range(0, 16));
  ASSERT_EQ(list_lines().size(), 1u);

  keys("Enter");
  EXPECT_EQ(cp437(16, 26, 24), "Continue Anyway ? (y/n) ");
  keys("\"y\"");
  EXPECT_EQ(outcome().substr(0, 23), "Formatting Done...     ");
  EXPECT_EQ(cp437(17, 34, 21), "Press ESC to continue");
  keys("Esc");
  EXPECT_EQ(list_lines().size(), 1u) << "back in the list";

  // The first Esc closed the message window; this one leaves the list. A partition still marked as
  // new would bring up the offer to format at this point.
  keys("Esc");
  EXPECT_FALSE(format_offer_shown()) << h->screen_text();
  EXPECT_EQ(key_help(), ztest::kSelectionLine);
  // The volume went where the entry written with it says.
  const machine::Block boot = m.read_block(1, 0, 63);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&boot[54]), 8), "FAT12   ");
  // Byte 4 of the first table entry, which begins at offset 446, is the partition type. Type 0x01
  // stands for FAT12 and so agrees with the boot block's text at offset 54.
  EXPECT_EQ(block0()[446 + 4], 0x01);
  EXPECT_EQ(quit_from_disk_menu(), 2) << "a creation asks for a restart";
}

// The real timer's thread beside the adapter's: it turns the busy
// indicator while the format's writes complete (each picked up 40 ms late,
// so that the format spans many ticks). What the screen shows meanwhile is
// watched: some cell takes at least three of the indicator's four
// characters (| \ - /) one after the other.
TEST_F(FormatJourney, WithTheRealTimerTheIndicatorTurnsWhileTheVolumeIsWritten) {
  options.real_timer = true;
  one_disk(signed_block(), 100).set_pickup_latency(std::chrono::milliseconds(40));
  open_editor();
  keys(std::string(kDos) + range(0, 16));
  constexpr uint8_t kTurns[] = {0xB3, 0x5C, 0xC4, 0x2F};
  std::array<std::array<uint8_t, 80>, 25> seen{};  // a bit for each character seen in a cell
  std::atomic<bool> stop{false};
  std::thread watcher([&] {
    while (!stop) {
      for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c)
          for (int k = 0; k < 4; ++k)
            if (h->char_at(r, c) == kTurns[k]) seen[r][c] |= static_cast<uint8_t>(1 << k);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  keys("Enter \"y\"");
  stop = true;
  watcher.join();
  EXPECT_EQ(outcome().substr(0, 23), "Formatting Done...     ");
  int most = 0;
  for (const auto& row : seen)
    for (uint8_t bits : row) most = std::max(most, std::popcount(static_cast<unsigned>(bits)));
  EXPECT_GE(most, 3) << "the indicator did not turn during the format";
  keys("Esc Esc");
  const machine::Block boot = m.read_block(1, 0, 63);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&boot[54]), 8), "FAT12   ");
  EXPECT_EQ(quit_from_disk_menu(), 2);
}

TEST_F(FormatJourney, NoLeavesTheDiskAsItWas) {
  one_disk(signed_block({{1, own_entry(0xFE, 10, 40)}}), 60);
  const std::string before = image_bytes();
  open_editor();
  keys("Enter \"n\"");
  EXPECT_EQ(outcome().substr(0, 24), "User Aborted            ");
  keys("Esc Esc");
  EXPECT_EQ(quit_from_disk_menu(), 0);
  EXPECT_TRUE(image_bytes() == before) << "the image changed";
}

TEST_F(FormatJourney, ExtDosAndNonDosAreRefused) {
  one_disk(signed_block({{0, own_entry(0x05, 0, 20)}, {2, own_entry(0x83, 21, 40)}}), 60);
  const std::string before = image_bytes();
  open_editor();
  // The list shows used slots without gaps, so slot 2 is its second line and one Down reaches it
  // from the first.
  for (const char* line : {"Enter", "Down Enter"}) {
    SCOPED_TRACE(line);
    keys(line);
    EXPECT_EQ(cp437(14, 28, 35), "Formatting of ONLY VEXA Type or DOS");
    EXPECT_EQ(cp437(15, 25, 24), "   Partitions is allowed");
    EXPECT_EQ(cp437(17, 34, 21), "Press ESC to continue");
    keys("\"y\" Esc");  // no question was asked: y means nothing here
  }
  keys("Esc");
  EXPECT_EQ(quit_from_disk_menu(), 0);
  EXPECT_TRUE(image_bytes() == before) << "the image changed";
}

TEST_F(FormatJourney, AFailedWriteIsReportedAndThePartitionStaysNew) {
  machine::Adapter& adapter = one_disk(signed_block(), 100);
  open_editor();
  keys(std::string(kZidazur) + range(0, 30));
  // The fault is set up after the partition was created, so it hits the format and not the table
  // write. It strikes once: the second format of the same volume succeeds. Block 150 lies 87
  // blocks into the volume, which starts at block 63.
  machine::CommandMatch root = machine::CommandMatch::block_write(0);
  root.lba = 150;  // a root directory block of the new volume
  adapter.inject_status(0x02, root, 1);

  keys("Enter \"y\"");
  EXPECT_EQ(outcome(), "Formatting FAILED: disk write error");
  keys("Esc Esc");
  EXPECT_TRUE(format_offer_shown()) << "still unformatted\n" << h->screen_text();
  // The offer's format pass formats it for good.
  keys("Enter Enter \"y\"");
  EXPECT_EQ(outcome().substr(0, 23), "Formatting Done...     ");
  keys("Esc Esc");
  EXPECT_EQ(key_help(), ztest::kSelectionLine);
  const machine::Block boot = m.read_block(1, 0, 63);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&boot[54]), 8), "FAT16   ");
  EXPECT_EQ(quit_from_disk_menu(), 2);
}

TEST_F(FormatJourney, AnEntryWrittenElsewhereIsRefused) {
  Block b = signed_block({{0, own_entry(0x06, 0, 40)}});
  // Bytes 8 to 11 of a table entry hold the start block, low byte first. Here 63 becomes 64 while
  // the cylinder fields stay as they were, so the two no longer agree.
  b[446 + 8] = 0x3F + 1;  // the volume would start one block off the cylinder
  one_disk(b, 60);
  const std::string before = image_bytes();
  open_editor();
  keys("Enter");
  EXPECT_EQ(cp437(14, 28, 33), "Entry written by another program:");
  EXPECT_EQ(cp437(15, 28, 18), "formatting refused");
  keys("Esc Esc");
  EXPECT_EQ(quit_from_disk_menu(), 0);
  EXPECT_TRUE(image_bytes() == before) << "the image changed";
}

}  // namespace
