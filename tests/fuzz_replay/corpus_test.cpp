// The fuzzers' stored corpus, replayed through the same checks in every
// build, so a finding once mended stays mended.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/inputs.h"
#include "support/paths.h"

namespace {

namespace fs = std::filesystem;

// Sorts the paths because directory iteration has no set order, so failures come out in the same
// order on each run. A folder that is not there throws from the iterator; an empty one gives an
// empty list.
std::vector<fs::path> CorpusFiles(const std::string& name) {
  std::vector<fs::path> files;
  for (const auto& e :
       fs::directory_iterator(fs::path(ZURAR_SOURCE_DIR) / "fuzz" / "corpus" / name))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> Contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Target {
  const char* name;
  // Returns an empty string when the input passes; anything else is taken as a failure and
  // printed.
  std::string (*check)(std::span<const uint8_t>);
};

class CorpusReplay : public ::testing::TestWithParam<Target> {};

TEST_P(CorpusReplay, EveryStoredInputPassesTheChecks) {
  auto files = CorpusFiles(GetParam().name);
  // Without this an empty folder would pass, as the loop below would run no check at all.
  ASSERT_FALSE(files.empty()) << "no corpus for " << GetParam().name;
  for (const fs::path& f : files) {
    std::vector<uint8_t> input = Contents(f);
    // EXPECT rather than ASSERT, so one run names each input that fails.
    EXPECT_EQ(GetParam().check(input), "") << f.filename();
  }
}

INSTANTIATE_TEST_SUITE_P(Fuzzers, CorpusReplay,
                         ::testing::Values(Target{"block0", zfuzz::CheckBlock0Input},
                                           Target{"keys", zfuzz::CheckKeysInput},
                                           Target{"layout", zfuzz::CheckLayoutInput}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
