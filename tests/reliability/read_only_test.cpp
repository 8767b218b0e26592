// A read-only image can be inspected: its disk is listed, opened and its
// table shown read-only, as the disk's MODE SENSE header says it refuses
// writes. Every key that would write is refused with a message, leaving
// the list writes nothing, and the image is never written.
#include <gtest/gtest.h>

#include <cstring>

#include "app/partition_table.h"
#include "support/app_journey.h"

namespace {

using ztest::Block;

class ReadOnlyImage : public ztest::Journey {
 protected:
  void SetUp() override {
    std::memcpy(original.data(), bootstrap, 512);
    LocalPartitionInfo slot{};
    slot.OSType = kTypeZIDAZUR;
    slot.StartCyl = 1;
    slot.EndCyl = 5;
    EncodePartitionEntry(reinterpret_cast<PartitionEntry*>(original.data() + 446), &slot);
    m.add_adapter(1, machine::Family::v480);
    m.add_disk(1, 0, original, 945 * 40, ztest::DiskOptions().read_only());
  }
  Block original{};
};

TEST_F(ReadOnlyImage, OpensAReadOnlyListThatWritesNothing) {
  open_editor();
  // The disk says it refuses writes before anything is tried.
  EXPECT_EQ(cp437(12, 23, 35), "        Image Is Read-Only         ") << h->screen_text();
  EXPECT_EQ(cp437(14, 28, 25), "Partition Table Read-Only") << h->screen_text();
  keys("Esc");
  ASSERT_EQ(list_lines(), std::vector<std::string>{"\xB3ZIDAZUR\xB3   1     5     2"})
      << h->screen_text();

  // Every key that would change the disk is refused before it asks anything.
  for (const char* key : {"Enter", "Del", "Ins"}) {
    keys(key);
    EXPECT_EQ(cp437(13, 26, 25), "Partition Table Read-Only") << key << "\n" << h->screen_text();
    EXPECT_EQ(h->screen_text().find("Continue Anyway"), std::string::npos) << key;
    keys("Esc");
  }
  keys("Esc");
  EXPECT_EQ(h->screen_text().find("Partition Table Not Written!"), std::string::npos)
      << h->screen_text();
  EXPECT_EQ(quit_from_disk_menu(), 0) << "nothing changed: no REBOOT notice";

  EXPECT_TRUE(m.writes(1, 0).empty());
  EXPECT_EQ(block0(), original);
}

}  // namespace
