/*
 * Checks how an argument list is divided between the program's own options and the arguments that
 * describe the machine, and which message each faulty list produces. Tables of argument lists pass
 * through one helper. Accepted lists are compared field by field, with the machine arguments
 * expected in their given order, while rejected lists must match their error text exactly, so
 * rewording a message means changing its table row too.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;

// A fault gives an empty optional and leaves its message in `error`. The table loops declare a new
// string for each case, so no message carries over from the one before.
std::optional<plat::CommandLine> parse(const Args& args, std::string& error) {
  return plat::parse_command_line(args, error);
}

TEST(CommandLine, OwnOptionsAreTakenAndTheRestDescribesTheMachine) {
  struct Case {
    Args args;
    bool mono;
    std::optional<std::string> keys, screen;
    Args machine;
  };
  // --keys takes the next argument as its value even when that begins with dashes, so "--keys
  // --weird" names a file "--weird". An own option is lifted out from between machine arguments:
  // "--disk 1:0:d.img --mono --create 1G" keeps the other four in order.
  const Case cases[] = {
      {{}, false, {}, {}, {}},
      {{"a.img", "b.img"}, false, {}, {}, {"a.img", "b.img"}},
      {{"--mono", "--keys", "k", "--screen", "s"}, true, "k", "s", {}},
      {{"--keys=k", "--screen=s", "--adapter", "2:350", "x.img"},
       false,
       "k",
       "s",
       {"--adapter", "2:350", "x.img"}},
      {{"--disk", "1:0:d.img", "--mono", "--create", "1G"},
       true,
       {},
       {},
       {"--disk", "1:0:d.img", "--create", "1G"}},
      {{"--machine=m.txt", "--keys", "--weird"}, false, "--weird", {}, {"--machine=m.txt"}},
  };
  for (const Case& c : cases) {
    std::string error;
    auto cl = parse(c.args, error);
    // Stops the test on a fault, since the lines below dereference the result.
    ASSERT_TRUE(cl) << error;
    EXPECT_FALSE(cl->help);
    EXPECT_FALSE(cl->version);
    EXPECT_EQ(cl->mono, c.mono);
    EXPECT_EQ(cl->keys_file, c.keys);
    EXPECT_EQ(cl->screen_file, c.screen);
    EXPECT_EQ(cl->machine_args, c.machine);
  }
}

// --list and --undo: where the image of --undo stands, what goes with what.
TEST(CommandLine, ListAndUndoModes) {
  struct Case {
    Args args;
    bool list, json;
    std::optional<std::string> undo;
    bool force;
    Args machine;
  };
  // Unlike --keys, --undo does not take a following --force as its value: the image is the plain
  // argument, before or after the options. A file of that name has to be written as "./--force".
  // The image goes to `undo_image` and is not repeated among the machine arguments.
  const Case cases[] = {
      {{"--list"}, true, false, {}, false, {}},
      {{"--json", "--list", "--disk", "1:0:a.img"}, true, true, {}, false, {"--disk", "1:0:a.img"}},
      {{"--undo", "a.img"}, false, false, "a.img", false, {}},
      {{"--undo=a.img", "--force"}, false, false, "a.img", true, {}},
      {{"--undo", "--force", "a.img"}, false, false, "a.img", true, {}},
      {{"--force", "a.img", "--undo"}, false, false, "a.img", true, {}},
      {{"--undo", "./--force"}, false, false, "./--force", false, {}},
  };
  for (const Case& c : cases) {
    std::string error;
    auto cl = parse(c.args, error);
    ASSERT_TRUE(cl) << error;
    EXPECT_EQ(cl->list, c.list);
    EXPECT_EQ(cl->json, c.json);
    EXPECT_EQ(cl->undo_image, c.undo);
    EXPECT_EQ(cl->force, c.force);
    EXPECT_EQ(cl->machine_args, c.machine);
  }
  // The message for surplus arguments names the first one after the image: 'b.img' for a second
  // image, '--adapter' rather than its value 1:480.
  const std::pair<Args, std::string> faults[] = {
      {{"--undo"}, "--undo needs an image"},
      {{"--undo", "--force"}, "--undo needs an image"},
      {{"--undo", "a.img", "b.img"}, "--undo takes one image and nothing else (found 'b.img')"},
      {{"--undo", "a.img", "--adapter", "1:480"},
       "--undo takes one image and nothing else (found '--adapter')"},
      {{"--undo", "a", "--undo", "b"}, "--undo is given twice"},
      {{"--list", "--undo", "a.img"}, "--list and --undo do not go together"},
      {{"--list", "--keys", "k"},
       "--list shows no screen: --mono, --keys and --screen do not go with it"},
      {{"--undo", "a.img", "--mono"},
       "--undo shows no screen: --mono, --keys and --screen do not go with it"},
      {{"--json"}, "--json goes only with --list"},
      {{"--force", "a.img"}, "--force goes only with --undo"},
  };
  for (const auto& [args, message] : faults) {
    std::string error;
    EXPECT_FALSE(parse(args, error)) << message;
    EXPECT_EQ(error, message);
  }
}

TEST(CommandLine, HelpAndVersionWinOverEverythingElse) {
  std::string error;
  // Here --help is honoured although it stands where --keys would look for its file name, and the
  // --screen without a value at the end raises no fault.
  auto cl = parse({"--keys", "--help", "--screen"}, error);
  ASSERT_TRUE(cl);
  EXPECT_TRUE(cl->help);
  cl = parse({"x.img", "--version"}, error);
  ASSERT_TRUE(cl);
  EXPECT_TRUE(cl->version);
  EXPECT_NE(plat::usage_text().find("--keys FILE"), std::string::npos);
  EXPECT_EQ(plat::version_text(), "zurar (Corvane Zurar Utility) 1.4\n");
}

TEST(CommandLine, Faults) {
  // An empty value after the equals sign counts as a missing one.
  const std::pair<Args, std::string> cases[] = {
      {{"--keys"}, "--keys needs a file name"},
      {{"--keys="}, "--keys needs a file name"},
      {{"--keys", "a", "--keys", "b"}, "--keys is given twice"},
      {{"--keys", "a", "--screen"}, "--screen needs a file name"},
      {{"--screen", "s"}, "--screen needs --keys: snapshots are written only by headless runs"},
  };
  for (const auto& [args, message] : cases) {
    std::string error;
    EXPECT_FALSE(parse(args, error)) << message;
    EXPECT_EQ(error, message);
  }
}

}  // namespace
