// What the program says when the command line is wrong: a usage error
// says what is wrong and then where to read more, with status 1; a missing
// image says how to have it made only where that would help.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/paths.h"
#include "support/run_process.h"

namespace {

const std::string kTryHelp = "Try 'zurar --help' for more information.\n";

class UsageErrors : public ::testing::Test {
 protected:
  ztest::ProcessResult zurar(const std::vector<std::string>& args) {
    return ztest::run_process(ZURAR_BINARY, args, {.env = {"XDG_STATE_HOME=" + dir.file("state")}});
  }
  ztest::TempDir dir;
};

// In every mode (screen, headless, listing, undo) and from both checkers
// (the process's options, the machine's), the pointer to --help comes last.
TEST_F(UsageErrors, EveryUsageErrorEndsWithThePointerToHelp) {
  const std::string keys = dir.write("keys", "Esc \"y\"\n");
  const std::string img = dir.file("a.img");
  const std::vector<std::string> cases[] = {
      {"--bogus"},
      {"--keys"},
      {"--version", "extra"},
      {"--list", "--undo", img},
      {"--undo", img, "--keys", keys},
      {"--adapter", "9:480"},
      {"--keys", keys, "--adapter", "1:480,irq=99"},
      {"--list", "--create", "1M"},
      {"--list", "--bogus"},
      {"--create", "16M", "--keys", keys},
      {"--disk", "1:0:" + img, "--keys", keys},
  };
  for (const auto& args : cases) {
    std::string line;
    for (const std::string& a : args) line += a + " ";
    SCOPED_TRACE(line);
    ztest::ProcessResult r = zurar(args);
    EXPECT_EQ(r.status, 1);
    ASSERT_GE(r.err.size(), kTryHelp.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - kTryHelp.size()), kTryHelp) << r.err;
    EXPECT_EQ(r.err.rfind("zurar: ", 0), 0u) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

// --create helps a screen run, never an undo or a listing, which create
// nothing. Neither is a fault of the command line's form.
TEST_F(UsageErrors, AMissingImage) {
  const std::string img = dir.file("missing.img");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{img}, "zurar: " + img + ": no such image (give --create SIZE to create it)\n"},
      {{"--undo", img}, "zurar: " + img + ": no such image\n"},
      {{"--list", img}, "zurar: " + img + ": no such image\n"},
  };
  for (const Case& c : cases) {
    ztest::ProcessResult r = zurar(c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(std::filesystem::exists(img));
  }
}

TEST_F(UsageErrors, VersionAloneOrWithHelp) {
  ztest::ProcessResult r = zurar({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "zurar (Corvane Zurar Utility) 1.4\n");
  r = zurar({"--version", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Usage: zurar", 0), 0u) << r.out;
}

}  // namespace
