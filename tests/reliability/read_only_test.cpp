// A read-only image can be inspected: its disk is listed, opened and its
// table shown. Every write is refused with a message (leaving the editor
// after a change, formatting), and the image is never written.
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

TEST_F(ReadOnlyImage, IsShownButEveryWriteIsRefusedWithAMessage) {
  open_editor();
  ASSERT_EQ(list_lines(), std::vector<std::string>{"\xB3ZIDAZUR\xB3   1     5     2"})
      << h->screen_text();

  // Formatting fails, and says so.
  keys("Enter \"y\"");
  EXPECT_NE(h->screen_text().find("Formatting FAILED"), std::string::npos) << h->screen_text();
  EXPECT_EQ(h->screen_text().find("Formatting Done"), std::string::npos) << h->screen_text();
  keys("Esc");

  // Deleting the partition and leaving: the table cannot be written.
  keys("Del Enter");
  ASSERT_TRUE(list_lines().empty()) << h->screen_text();
  keys("Esc");
  EXPECT_NE(h->screen_text().find("Partition Table Not Written!"), std::string::npos)
      << h->screen_text();
  keys("Esc");
  h->keys("Esc Esc \"y\"");
  ASSERT_TRUE(h->wait_for_end()) << h->screen_text();

  EXPECT_TRUE(m.writes(1, 0).empty());
  EXPECT_EQ(block0(), original);
}

}  // namespace
