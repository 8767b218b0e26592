// Machine description files with every kind of bad line: each is refused
// with one clear line naming the file and the line, quickly, and nothing is
// built or created.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "machine/builder.h"
#include "machine/machine.h"
#include "support/machine_fixture.h"

namespace {

// Every test here writes a small text into a temporary folder, passes its path as the value of
// --machine through the option parser and the machine builder, and compares what comes back. The
// refusal tests go through build(), which expects no machine and hands back the error text for an
// exact match. The last test calls the builder itself, because its file must be accepted.
class HostileMachineFile : public ::testing::Test {
 protected:
  // Binary mode and a std::string source let carriage returns and NUL bytes reach the file as
  // given. The unnamed stream is destroyed at the end of its statement, so the text is flushed and
  // closed before the path is returned.
  std::string file(const std::string& name, const std::string& text) {
    std::string path = tm.dir() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string build(const std::string& machine_file) {
    std::string error;
    std::vector<std::string> args = {"--machine", machine_file};
    auto m = machine::build_machine(cli::parse_machine_options(args), error);
    EXPECT_EQ(m, nullptr) << machine_file << " was accepted";
    return error;
  }

  ztest::TestMachine tm;  // only for its temporary folder
};

TEST_F(HostileMachineFile, EveryKindOfBadLineIsRefusedWithItsPlace) {
  std::string img = tm.make_image("a.img", 100 * 512);
  struct Case {
    const char* name;
    // A std::string with an explicit length can carry a NUL; a plain C string would end at it.
    std::string text;
    std::string message;  // after "PATH:"
  };
  // Lines count from 1, so a fault after one good line is reported at 2. The bad target names an
  // image that exists, leaving the target as the only fault.
  const std::vector<Case> cases = {
      {"unknown_option", "--adapter 1:480\n--turbo on\n", "2: --turbo: unknown option"},
      {"option_without_value", "--adapter\n", "1: --adapter: needs a value"},
      {"bad_slot", "--adapter 12:480\n", "1: --adapter 12:480: the slot must be 1 to 8"},
      {"bad_family", "--adapter 1:486\n",
       "1: --adapter 1:486: unknown adapter family \"486\" (480 or 350)"},
      {"bad_line_number", "--adapter 1:480,irq=99\n",
       "1: --adapter 1:480,irq=99: the interrupt line must be 3 to 15"},
      {"bad_target", "--adapter 1:480\n--disk 1:9:" + img + "\n",
       "2: --disk 1:9:" + img + ": the target must be 0 to 6"},
      {"bad_size", "--create lots\n",
       "1: --create lots: bad size \"lots\": a whole number of 512-byte blocks up to 2T, for example 512M, 2G or 1048576"},
      {"nested_file", "--machine other\n",
       "1: --machine other: a machine file cannot name another machine file"},
      {"crlf_bad_slot", "--adapter 1:480\r\n--adapter 0:350\r\n",
       "2: --adapter 0:350: the slot must be 1 to 8"},
      {"nul_byte", std::string("--adapter 1:480\ngarbage\0tail\n", 28),
       "2: holds control characters: not a machine description line"},
      {"escape_sequence", "\x1b[2J\x1b[31m--adapter 1:480\n",
       "1: holds control characters: not a machine description line"},
      {"binary",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0",
                   10),
       "1: holds control characters: not a machine description line"},
      {"long_line", "--adapter 1:480 " + std::string(5000, 'x') + "\n",
       "1: longer than 1024 characters: not a machine description line"},
  };
  for (const Case& c : cases) {
    std::string path = file(c.name, c.text);
    std::string error = build(path);
    EXPECT_EQ(error, path + ":" + c.message) << c.name;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.name;
    // The bound includes the path; a message that echoed the 5016-character line would break it.
    EXPECT_LT(error.size(), 400u) << c.name;
  }
}

TEST_F(HostileMachineFile, FilesThatDescribeNothingOrAreNoDescriptionAreRefused) {
  struct Case {
    std::string path;
    std::string message;
  };
  std::string home = tm.dir() + "/home";
  // The folder must exist beforehand, since is_empty throws on a missing path.
  std::filesystem::create_directory(home);
  // These refusals concern the whole file, so they carry no line number. /dev/zero never ends: the
  // reader has to stop at its limit.
  const std::vector<Case> cases = {
      {file("empty", ""), "describes no adapter and no disk"},
      {file("comments", "# nothing here\n\n   # nor here\n"), "describes no adapter and no disk"},
      {file("create_only", "--create 1G\n"), "describes no adapter and no disk"},
      {file("huge", std::string(200 * 1024, '#')), "larger than 64 KiB: not a machine description"},
      {"/dev/zero", "larger than 64 KiB: not a machine description"},
      {tm.dir(), "cannot read the machine file: Is a directory"},
      {tm.dir() + "/missing", "cannot read the machine file: No such file or directory"},
  };
  // The default machine's images would go to $XDG_DATA_HOME: nothing may
  // appear there.
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied because setenv may invalidate the pointer from getenv. Afterwards the pointer only
  // tells an unset variable from an empty one.
  std::string saved = old ? old : "";
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  // The checks inside are EXPECTs, so a failing one still lets the variable be restored below.
  for (const Case& c : cases) {
    auto start = std::chrono::steady_clock::now();
    std::string error = build(c.path);
    EXPECT_EQ(error, "--machine " + c.path + ": " + c.message);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.path;
  }
  if (old)
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
  EXPECT_TRUE(std::filesystem::is_empty(home));
}

TEST_F(HostileMachineFile, CarriageReturnsAndTabsAreBlanks) {
  std::string img = tm.make_image("disk.img", 945 * 512);
  // A carriage return left on the second line would become part of the image's file name.
  std::string path = file("dos.machine", "--adapter\t1:480\r\n--disk 1:0:" + img + "\r\n");
  std::string error;
  std::vector<std::string> args = {"--machine", path};
  auto m = machine::build_machine(cli::parse_machine_options(args), error);
  // Fatal, because the next line dereferences the machine.
  ASSERT_NE(m, nullptr) << error;
  EXPECT_NE(m->adapter(1), nullptr);
}

}  // namespace
