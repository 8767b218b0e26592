// Disk names made from INQUIRY data: the first two words of the vendor and
// product fields, each followed by one blank.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "controller/controller.h"

namespace {

struct NameCase {
  const char* what;
  const char* vendor;    // 8 bytes, blank padded
  const char* product;   // 16 bytes, blank padded
  const char* revision;  // the 2 revision bytes an INQUIRY of 34 bytes carries
  const char* name;
};

std::string NameOf(const NameCase& c) {
  unsigned char data[56] = {};
  std::memcpy(data + 8, c.vendor, 8);
  std::memcpy(data + 16, c.product, 16);
  std::memcpy(data + 32, c.revision, 2);
  return GetDeviceName(data);
}

const NameCase kNames[] = {
    {"vendor and product words", "ACME    ", "DISK 100        ", "  ", "ACME DISK "},
    {"one vendor word, blank product", "ACME    ", "                ", "  ", "ACME  "},
    {"all blank", "        ", "                ", "  ", " "},
    {"eight vendor bytes run into the product", "ABCDEFGH", "XYZ 5           ", "  ",
     "ABCDEFGHXYZ 5 "},
    {"leading blanks skipped", "  ACME  ", "  BIGDISK       ", "  ", "ACME BIGDISK "},
    {"control and high bytes separate words", "AC\x01ME\xB0XY", "                ", "  ", "AC ME "},
    {"revision bytes after a blank product", "ACME    ", "                ", "1A", "ACME 1A "},
    {"one word filling vendor and product", "ABCDEFGH", "IJKLMNOPQRSTUVWX", "YZ",
     "ABCDEFGHIJKLMNOPQRSTUVWXYZ  "},
};

TEST(GetDeviceName, FromInquiryFields) {
  for (const NameCase& c : kNames) EXPECT_EQ(NameOf(c), c.name) << c.what;
}

TEST(GetDeviceName, NeverOverrunsTheNameOnFullBuffer) {
  // Every byte from 8 to 55 a word byte: one 48-byte word, cut to what a
  // DeviceName holds.
  unsigned char data[56];
  std::memset(data, 'Q', sizeof data);
  std::string name = GetDeviceName(data);
  EXPECT_EQ(name, std::string(30, 'Q'));
}

}  // namespace
