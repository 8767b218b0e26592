// The partition list line for figures of every width a disk of up to 2^32
// blocks can have: the exact columns wherever they fit, the compact form
// (single blanks, then a size with a unit) where they do not, never wider
// than the list and never a digit of a cylinder lost.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/partition_table.h"

namespace {

struct LineCase {
  const char* what;
  uint32_t start, end, megs;
  const char* line;
};

// Sizes are (end - start + 1) x 945 / 2048, worked out by hand; G is 1024
// megabytes and T 1024 G, cut down.
const LineCase kLines[] = {
    {"four digits keep the columns", 1024, 4437, 1575, "\xB3ZIDAZUR\xB3   1024  4437  1575"},
    {"a five-digit size still fits the columns", 2, 9999, 10000,
     "\xB3ZIDAZUR\xB3   2     9999  10000"},
    {"the last padding blank goes, no digit", 10000, 12000, 923,
     "\xB3ZIDAZUR\xB3   10000  12000  923"},
    {"five-digit cylinders: single blanks", 10000, 40000, 13843,
     "\xB3ZIDAZUR\xB3 10000 40000 13843"},
    {"six digits: no blank after the label", 100000, 999999, 415283,
     "\xB3ZIDAZUR\xB3"
     "100000 999999 415283"},
    {"seven digits from cylinder 0", 0, 4544936, 2097151, "\xB3ZIDAZUR\xB3 0 4544936 2097151"},
    {"seven digits both: size in G", 2000000, 2500000, 230713,
     "\xB3ZIDAZUR\xB3"
     "2000000 2500000 225G"},
    {"seven digits both: size in T", 1000000, 4544936, 1635725,
     "\xB3ZIDAZUR\xB3"
     "1000000 4544936 1.5T"},
    {"a foreign entry claiming blocks past 2^32", 9000000, 9089999, 0xFFFFFFFF / 2048,
     "\xB3Non-DOS\xB3"
     "9000000 9089999 1.9T"},
};

TEST(Mbr, ListLineForEveryWidthOfFigures) {
  for (const LineCase& c : kLines) {
    SCOPED_TRACE(c.what);
    char line[kPartitionLineSize];
    const char* label = c.line[1] == 'Z' ? "ZIDAZUR" : "Non-DOS";
    MakePartitionLine(line, sizeof line, label, c.start, c.end, c.megs);
    EXPECT_STREQ(line, c.line);
    EXPECT_LE(std::strlen(line), kPartitionLineWidth);
  }
}

}  // namespace
