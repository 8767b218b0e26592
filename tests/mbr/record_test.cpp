// The record as a whole: its view of the working copy, the signature test,
// and the stored loader image.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string_view>

#include "app/app.h"
#include "app/partition_table.h"

namespace {

TEST(Mbr, RecordLayout) {
  EXPECT_EQ(offsetof(struct BootSector, Partition), 446u);
  EXPECT_EQ(offsetof(struct BootSector, CheckSum), 510u);
  EXPECT_EQ(offsetof(PartitionEntry, OSType), 4u);
  EXPECT_EQ(offsetof(PartitionEntry, StartingSector), 8u);
  EXPECT_EQ(offsetof(PartitionEntry, PartitionLength), 12u);
}

TEST(Mbr, ViewOfTheWorkingCopy) {
  EXPECT_EQ(static_cast<void*>(BootSector), static_cast<void*>(bootarea));
  std::memset(bootarea, 0, sizeof bootarea);
  bootarea[446 + 16 * 2 + 4] = 0xFE;
  bootarea[446 + 16 * 2 + 8] = 0x34;  // StartingSector 0x00001234
  bootarea[446 + 16 * 2 + 9] = 0x12;
  bootarea[510] = 0x55;
  bootarea[511] = 0xAA;
  // The record is packed: its fields are compared as values, as a reference
  // to a misaligned field is undefined.
  EXPECT_EQ(uint8_t{BootSector->Partition[2].OSType}, 0xFE);
  EXPECT_EQ(uint32_t{BootSector->Partition[2].StartingSector}, 0x1234u);
  EXPECT_EQ(uint16_t{BootSector->CheckSum}, kBootSignature);
  std::memset(bootarea, 0, sizeof bootarea);
}

TEST(Mbr, SignatureTest) {
  struct Case {
    uint8_t b510, b511;
    bool valid;
  };
  const Case cases[] = {{0x55, 0xAA, true},  {0xAA, 0x55, false}, {0x55, 0x00, false},
                        {0x00, 0xAA, false}, {0x00, 0x00, false}, {0xFF, 0xFF, false}};
  for (const Case& c : cases) {
    struct BootSector record {};
    auto* bytes = reinterpret_cast<uint8_t*>(&record);
    bytes[510] = c.b510;
    bytes[511] = c.b511;
    EXPECT_EQ(BootSectorValid(&record) != 0, c.valid)
        << std::hex << int{c.b510} << " " << int{c.b511};
  }
}

TEST(Mbr, StoredLoaderImage) {
  const auto* image = reinterpret_cast<const struct BootSector*>(bootstrap);
  EXPECT_TRUE(BootSectorValid(image));
  EXPECT_EQ(bootstrap[510], 0x55);
  EXPECT_EQ(bootstrap[511], 0xAA);
  for (int i = 446; i < 510; ++i) EXPECT_EQ(bootstrap[i], 0) << "table byte " << i;
  for (int n = 0; n < 4; ++n) {
    uint32_t s = 0, e = 0;
    EXPECT_EQ(DecodePartitionEntry(&image->Partition[n], &s, &e), 0) << "slot " << n;
    EXPECT_TRUE(IsOwnPartitionEntry(&image->Partition[n]));
  }
  // The code and its three messages lie in bytes 0 to 445.
  const std::string_view code(reinterpret_cast<const char*>(bootstrap), 446);
  for (const char* text :
       {"Invalid partition table", "Error loading operating system", "Missing operating system"}) {
    const size_t at = code.find(text);
    ASSERT_NE(at, std::string_view::npos) << text;
    EXPECT_EQ(bootstrap[at + std::strlen(text)], 0) << text << " is NUL-terminated";
  }
  EXPECT_EQ(bootstrap[0], 0xFA) << "the loader starts with code, not data";
}

}  // namespace
