/*
 * Checks how arguments become a cli::CommandLine: the mode, the process's own options, and the
 * machine's options in the order they were given. The tests mostly walk a table of argument lists,
 * parse each one and compare either the resulting fields or the exact message. A fault in the
 * process's options fails the parse, whereas a fault in the machine's options can stay in the list
 * as an entry of its own, which `given` flattens to strings together with the good ones. The
 * machine file test writes real files and follows their lines into that same list.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include "cli/usage.h"
#include "support/files.h"

namespace {

using Args = std::vector<std::string>;
using Kind = machine::MachineOption::Kind;

std::optional<cli::CommandLine> parse(const Args& args, std::string& error) {
  return cli::parse_command_line(args, error);
}

// The machine part in short: each option where it was given ("--adapter
// 2:350", an image path), a fault as its message.
Args given(const machine::MachineOptions& m) {
  Args out;
  for (const machine::MachineOption& o : m.given)
    out.push_back(o.kind == Kind::fault ? o.value : o.origin);
  return out;
}

TEST(CommandLine, OwnOptionsAreTakenAndTheRestDescribesTheMachine) {
  struct Case {
    Args args;
    bool mono;
    // In the table {} means the option was not given; an empty string would mean it was given with
    // an empty value.
    std::optional<std::string> keys, screen;
    Args machine;
  };
  // An unreadable machine file does not fail the parse: it leaves a fault in its place in the
  // list. Values are taken blindly, so in "--disk --mono" the second word is the disk's value and
  // `mono` stays false. An empty "--adapter=" passes here as a value, though the same text in a
  // machine file is a fault.
  const Case cases[] = {
      {{}, false, {}, {}, {}},
      {{"a.img", "b.img"}, false, {}, {}, {"a.img", "b.img"}},
      {{"--mono", "--keys", "k", "--screen", "s"}, true, "k", "s", {}},
      {{"--keys=k", "--screen=s", "--adapter", "2:350", "x.img"},
       false,
       "k",
       "s",
       {"--adapter 2:350", "x.img"}},
      {{"--disk", "1:0:d.img", "--mono", "--create", "1G"},
       true,
       {},
       {},
       {"--disk 1:0:d.img", "--create 1G"}},
      {{"--machine=no/such.machine", "--keys", "--weird"},
       false,
       "--weird",
       {},
       {"--machine no/such.machine: cannot read the machine file: No such file or directory"}},
      // A value is the next argument, whatever it looks like, as getopt
      // takes it.
      {{"--keys", "--help"}, false, "--help", {}, {}},
      {{"--disk", "--mono"}, false, {}, {}, {"--disk --mono"}},
      {{"--adapter="}, false, {}, {}, {"--adapter "}},
      // After "--" every argument is an image.
      {{"--", "--mono", "-h"}, false, {}, {}, {"--mono", "-h"}},
      // What is no option of the program stays in its place for the
      // machine builder to report in its turn.
      {{"--adapter", "9:480", "--frobnicate", "-x", "--mono=yes"},
       false,
       {},
       {},
       {"--adapter 9:480", "--frobnicate: unknown option", "-x: unknown option",
        "--mono=yes: unknown option"}},
      {{"--adapter"}, false, {}, {}, {"--adapter: needs a value"}},
  };
  for (const Case& c : cases) {
    std::string error;
    auto cl = parse(c.args, error);
    // Stops the test at the first rejected list, since the lines below dereference the result.
    ASSERT_TRUE(cl) << error;
    // The tables carry no mode: in these cases it follows from --keys alone, headless with a keys
    // file and terminal without.
    EXPECT_EQ(cl->mode, c.keys ? cli::Mode::headless : cli::Mode::terminal);
    EXPECT_EQ(cl->mono, c.mono);
    EXPECT_EQ(cl->keys_file, c.keys);
    EXPECT_EQ(cl->screen_file, c.screen);
    EXPECT_EQ(given(cl->machine), c.machine);
  }
}

// --list and --undo: where the image of --undo stands, what goes with what.
TEST(CommandLine, ListAndUndoModes) {
  struct Case {
    Args args;
    // `list` false stands for undo mode, as the table holds no other.
    bool list, json;
    std::optional<std::string> undo;
    bool force;
    Args machine;
  };
  // The image of --undo is the first plain word after it, or failing that one before it, so
  // "--force a.img --undo" works. "./--force" and "--" are the two ways to name a file that looks
  // like an option. The image goes to undo_image and not to the machine's list, where only
  // --format is left.
  const Case cases[] = {
      {{"--list"}, true, false, {}, false, {}},
      {{"--json", "--list", "--disk", "1:0:a.img"}, true, true, {}, false, {"--disk 1:0:a.img"}},
      {{"--undo", "a.img"}, false, false, "a.img", false, {}},
      {{"--undo=a.img", "--force"}, false, false, "a.img", true, {}},
      {{"--undo", "--force", "a.img"}, false, false, "a.img", true, {}},
      {{"--force", "a.img", "--undo"}, false, false, "a.img", true, {}},
      {{"--undo", "./--force"}, false, false, "./--force", false, {}},
      {{"--undo", "--", "--force"}, false, false, "--force", false, {}},
      {{"--undo", "a.img", "--format", "raw"}, false, false, "a.img", false, {"--format raw"}},
      {{"a.img", "--format", "raw", "--undo"}, false, false, "a.img", false, {"--format raw"}},
  };
  for (const Case& c : cases) {
    std::string error;
    auto cl = parse(c.args, error);
    ASSERT_TRUE(cl) << error;
    EXPECT_EQ(cl->mode, c.list ? cli::Mode::list : cli::Mode::undo);
    EXPECT_EQ(cl->json, c.json);
    EXPECT_EQ(cl->undo_image, c.undo);
    EXPECT_EQ(cl->force, c.force);
    EXPECT_EQ(given(cl->machine), c.machine);
  }
  // An option's value is never mistaken for the image: in "--undo --adapter 1:480" the word 1:480
  // belongs to --adapter, so the image is missing. A second --undo is reported as such even when
  // it has no image of its own. With several things wrong, the message shown here is the one that
  // wins.
  const std::pair<Args, std::string> faults[] = {
      {{"--undo"}, "--undo needs an image"},
      {{"--undo", "--force"}, "--undo needs an image"},
      {{"--undo", "--adapter", "1:480"}, "--undo needs an image"},
      {{"--undo", "--machine", "a.machine"}, "--undo needs an image"},
      {{"-x", "--undo"}, "--undo needs an image"},
      {{"--undo", "a.img", "b.img"}, "--undo takes one image and nothing else (found 'b.img')"},
      {{"--undo", "a.img", "--adapter", "1:480"},
       "--undo takes one image and nothing else (found '--adapter')"},
      {{"--undo", "a.img", "--bogus"}, "--undo takes one image and nothing else (found '--bogus')"},
      {{"--undo", "a", "--undo", "b"}, "--undo is given twice"},
      {{"--undo", "a", "--undo"}, "--undo is given twice"},
      {{"--undo="}, "--undo needs an image"},
      {{"--list", "--undo", "a.img"}, "--list and --undo do not go together"},
      {{"--list", "--create", "1G", "x.img"},
       "--list creates nothing: --create does not go with it (create the image in a run without "
       "--list)"},
      {{"--list", "--keys", "k"},
       "--list shows no screen: --mono, --keys and --screen do not go with it"},
      {{"--undo", "a.img", "--mono"},
       "--undo shows no screen: --mono, --keys and --screen do not go with it"},
      {{"--json"}, "--json goes only with --list, --apply and --undo"},
      {{"--dump", "a.img", "--json"}, "--json goes only with --list, --apply and --undo"},
      {{"--force", "a.img"}, "--force goes only with --undo"},
  };
  for (const auto& [args, message] : faults) {
    std::string error;
    EXPECT_FALSE(parse(args, error)) << message;
    EXPECT_EQ(error, message);
  }
}

TEST(CommandLine, HelpAndVersionWinOverEveryFault) {
  const struct {
    // The first lists would be faults without their last word, such as --keys given twice. Help
    // also beats version, in either order. This holds only where --help stands as an option:
    // straight after --keys it is a file name, as the first test shows.
    Args args;
    bool help;  // else --version
  } cases[] = {
      {{"--keys", "a", "--keys", "b", "--help"}, true},
      {{"--screen", "s", "-h"}, true},
      {{"--frobnicate", "--undo", "--json", "--help"}, true},
      {{"--version"}, false},
      {{"-V"}, false},
      {{"-V", "-h"}, true},
      {{"--version", "--help"}, true},
      {{"x.img", "--version", "--help"}, true},
  };
  for (const auto& c : cases) {
    std::string error;
    auto cl = parse(c.args, error);
    ASSERT_TRUE(cl) << error;
    EXPECT_EQ(cl->mode, c.help ? cli::Mode::help : cli::Mode::version);
    // Even an image given beside --version --help is dropped, so nothing is left that could open a
    // disk.
    EXPECT_TRUE(cl->machine.given.empty());
  }
  EXPECT_NE(cli::usage_text().find("--keys FILE"), std::string::npos);
  EXPECT_EQ(cli::version_text(), "zurar (Corvane Zurar Utility) 1.4\n");
}

TEST(CommandLine, Faults) {
  // A missing value, "--keys=" and an empty argument are the same fault. --version refuses company
  // on either side of it, but --help is excepted, as the test above shows.
  const std::pair<Args, std::string> cases[] = {
      {{"--keys"}, "--keys needs a file name"},
      {{"--keys="}, "--keys needs a file name"},
      {{"--keys", ""}, "--keys needs a file name"},
      {{"--keys", "a", "--keys", "b"}, "--keys is given twice"},
      {{"--keys", "a", "--screen"}, "--screen needs a file name"},
      {{"--screen", "s"}, "--screen needs --keys: snapshots are written only by headless runs"},
      // The process's options are checked before the machine's.
      {{"--frobnicate", "--keys"}, "--keys needs a file name"},
      // --version says one thing: anything with it is a mistake.
      {{"--version", "extra"}, "--version takes nothing else (found 'extra')"},
      {{"x.img", "--version"}, "--version takes nothing else (found 'x.img')"},
      {{"--version", "--version"}, "--version is given twice"},
  };
  for (const auto& [args, message] : cases) {
    std::string error;
    EXPECT_FALSE(parse(args, error)) << message;
    EXPECT_EQ(error, message);
  }
}

// The lines of a machine file go through the same table as the arguments,
// in the place of --machine, each with its file and line for messages and
// its images relative to the file.
TEST(CommandLine, MachineFileLinesTakeTheirPlaceAmongTheOptions) {
  ztest::TempDir dir;
  // The lines cover what the reader has to strip or split: a whole-line comment, one after a
  // value, blanks and a tab in front, a CR at the end, and '=', a space or a tab between option
  // and value.
  std::string lab = dir.write("lab.machine",
                              "# lab\n"
                              "--adapter 2:350   # by choice\n"
                              "--disk=2:0:a.img\n"
                              "\t b.img \r\n"
                              "--create\t1G\n");
  std::string error;
  auto cl = parse({"--adapter", "1:480", "--machine", lab, "c.img", "--keys", "k"}, error);
  ASSERT_TRUE(cl) << error;
  EXPECT_EQ(cl->keys_file, "k");
  EXPECT_EQ(cl->machine.machine_file, lab);
  EXPECT_EQ(given(cl->machine), (Args{"--adapter 1:480", "--adapter 2:350", "--disk 2:0:a.img",
                                      "b.img", "--create 1G", "c.img"}));
  // Index 0 is the --adapter before --machine, 1 to 4 are the file's lines, and 5 is c.img after
  // it.
  const machine::MachineOption& disk = cl->machine.given[2];
  EXPECT_EQ(disk.kind, Kind::disk);
  EXPECT_EQ(disk.value, "2:0:a.img");
  EXPECT_EQ(disk.folder, dir.path().string() + "/");
  EXPECT_EQ(disk.place, lab + ":3");
  EXPECT_EQ(cl->machine.given[3].kind, Kind::image);
  EXPECT_EQ(cl->machine.given[3].folder, dir.path().string() + "/");
  // c.img came from the arguments, so it carries no folder.
  EXPECT_EQ(cl->machine.given[5].folder, "");

  // What a line may not say, and what the arguments may not say either.
  const std::pair<std::string, std::string> lines[] = {
      {"--mono\n", ":1: --mono: unknown option"},
      {"--keys k\n", ":1: --keys: unknown option"},
      {"-x\n", ""},  // an image named -x: a line is an option only with "--"
      {"--adapter\n", ":1: --adapter: needs a value"},
      {"--adapter=\n", ":1: --adapter: needs a value"},
      {"\n--machine other\n",
       ":2: --machine other: a machine file cannot name another machine file"},
  };
  for (const auto& [text, message] : lines) {
    std::string path = dir.write("one.machine", text);
    machine::MachineOptions m = cli::parse_machine_options(Args{"--machine", path});
    // Each text must give exactly one entry. The blank line before "--machine other" gives none,
    // yet it is counted, hence ":2:" in that message.
    ASSERT_EQ(m.given.size(), 1u) << text;
    if (message.empty()) {
      EXPECT_EQ(m.given[0].kind, Kind::image) << text;
    } else {
      EXPECT_EQ(m.given[0].kind, Kind::fault) << text;
      EXPECT_EQ(m.given[0].value, path + message);
    }
  }
  // The machine part alone knows none of the process's options.
  EXPECT_EQ(given(cli::parse_machine_options(Args{"--mono", "a.img"})),
            (Args{"--mono: unknown option", "a.img"}));
}

}  // namespace
