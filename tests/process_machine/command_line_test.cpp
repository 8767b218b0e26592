// The real program on machines described by its command line.
#include "cli/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "machine/builder.h"
#include "machine/machine.h"
#include "support/files.h"
#include "support/machine_fixture.h"
#include "support/paths.h"
#include "support/run_process.h"

namespace {

struct Result {
  int status;
  std::string err;
};

class ZurarProcess : public ::testing::Test {
 protected:
  // Runs the program with `args`, and `env` (NAME=VALUE) added.
  Result run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    const ztest::ProcessResult r = ztest::run_process(ZURAR_BINARY, args, {.env = env});
    return {r.status, r.err};
  }
  std::string file(const std::string& name, const std::string& text) {
    std::string path = tm.dir() + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  std::string read(const std::string& path) { return ztest::read_file(path); }

  ztest::TestMachine tm;  // for its temporary folder
};

// A fault of the options is a usage error and points to --help; an image
// that is not there is not.
TEST_F(ZurarProcess, BadMachineOptionsEndWithStatusOneAndAMessage) {
  std::string a = tm.make_image("a.img", 100 * 512);
  struct Case {
    std::vector<std::string> args;
    std::string message;
    bool usage = true;
  };
  const Case cases[] = {
      {{"--adapter", "9:480"}, "zurar: --adapter 9:480: the slot must be 1 to 8\n"},
      {{"--adapter=1:350,irq=1"},
       "zurar: --adapter 1:350,irq=1: interrupt line 1 belongs to the system board (timer, keyboard, cascade); use 3 "
       "to 15\n"},
      {{"--disk", "2:0:" + a},
       "zurar: --disk 2:0:" + a + ": slot 2 holds no adapter (add --adapter 2:480 or :350)\n"},
      {{tm.dir() + "/none.img"},
       "zurar: " + tm.dir() + "/none.img: no such image (give --create SIZE to create it)\n",
       false},
      {{"--create", "7X", a},
       "zurar: --create 7X: bad size \"7X\": a whole number of 512-byte blocks up to 2T, for "
       "example 512M, 2G or 1048576\n"},
  };
  std::string keys = file("keys", "Screen\n");
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(),
                {"--keys", keys});  // headless, so the machine is the only thing to fail
    Result r = run(args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.err, c.message + (c.usage ? "Try 'zurar --help' for more information.\n" : ""));
  }
}

TEST_F(ZurarProcess, SecondProgramOnAnImageInUseIsRefused) {
  std::string a = tm.make_image("busy.img", 100 * 512);
  std::string error;
  std::vector<std::string> args = {a};
  auto held = machine::build_machine(cli::parse_machine_options(args), error);
  ASSERT_NE(held, nullptr) << error;
  Result r = run({a, "--keys", file("keys", "Screen\n")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zurar: " + a + ": the image is in use by another program\n");
}

TEST_F(ZurarProcess, DefaultMachineIsCreatedAndFoundByTheProgram) {
  std::string keys = file("keys", "Screen\n");
  std::string screen = tm.dir() + "/screen";
  std::string data = tm.dir() + "/data";
  Result r = run({"--keys", keys, "--screen", screen}, {"XDG_DATA_HOME=" + data});
  EXPECT_EQ(r.status, 3) << r.err;  // the script ran out at the adapter menu
  std::string shot = read(screen);
  EXPECT_NE(shot.find("VEXA 480 Primary Controller   Slot #1"), std::string::npos) << shot;
  EXPECT_NE(shot.find("VEXA 350 Secondary Controller Slot #2"), std::string::npos) << shot;
  struct stat st {};
  ASSERT_EQ(::stat((data + "/zurar/slot1-target0.img").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, off_t{1} << 30);
  ASSERT_EQ(::stat((data + "/zurar/slot2-target0.img").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, off_t{2} << 30);
}

TEST_F(ZurarProcess, MachineFileDescribesTheAdapters) {
  std::string a = tm.make_image("a.img", 945 * 20 * 512);
  std::string machine_file = file("lab.machine",
                                  "# two adapters, one disk\n"
                                  "--adapter 3:350,secondary\n"
                                  "--adapter 6:480\n"
                                  "--disk 6:2:a.img\n");
  std::string keys = file("keys", "Screen\n");
  std::string screen = tm.dir() + "/screen";
  Result r = run({"--machine", machine_file, "--keys", keys, "--screen", screen});
  EXPECT_EQ(r.status, 3) << r.err;
  std::string shot = read(screen);
  EXPECT_NE(shot.find("VEXA 350 Secondary Controller Slot #3"), std::string::npos) << shot;
  EXPECT_NE(shot.find("VEXA 480 Primary Controller   Slot #6"), std::string::npos) << shot;
}

// The disk menu tells images apart: without product= a disk's INQUIRY
// product is its image's file name, at most 15 characters (a full 16-byte
// field would run into the revision in the menu's name): a longer one
// without its extension where that is enough, else its end after a '~'.
// Characters that are not printable ASCII show as one '?' each. product=
// still wins.
TEST_F(ZurarProcess, DisksAreNamedAfterTheirImageFiles) {
  const std::pair<std::string, std::string> disks[] = {
      {tm.make_image("a.img", 945 * 20 * 512), "Target 0  │  ZURAR a.img "},
      {tm.make_image("slot1-target0.img", 945 * 20 * 512), "Target 1  │  ZURAR slot1-target0 "},
      {tm.make_image("d\xC3\xA9j\xC3\xA0.img", 945 * 20 * 512), "Target 2  │  ZURAR d?j?.img "},
      {tm.make_image("c.img", 945 * 20 * 512), "Target 3  │  ZURAR NAMED "},
      {tm.make_image("backup-of-2026-12", 945 * 20 * 512), "Target 4  │  ZURAR ~kup-of-2026-12 "},
      {tm.make_image("full-backup-of-2026.img", 945 * 20 * 512),
       "Target 5  │  ZURAR ~up-of-2026.img "},
  };
  std::vector<std::string> args = {"--adapter", "1:480"};
  for (int t = 0; t < 6; ++t)
    args.push_back("--disk=1:" + std::to_string(t) + ":" + disks[t].first +
                   (t == 3 ? ",product=NAMED" : ""));
  std::string screen = tm.dir() + "/screen";
  args.insert(args.end(), {"--keys", file("keys", "Enter Screen\n"), "--screen", screen});
  Result r = run(args);
  EXPECT_EQ(r.status, 3) << r.err;
  std::string shot = read(screen);
  for (const auto& [path, line] : disks)
    EXPECT_NE(shot.find(line), std::string::npos) << line << "\n" << shot;
}

TEST_F(ZurarProcess, DiskFaultsFromTheCommandLine) {
  // One disk of 20 cylinders in slot 1; each fault shows the screen the user
  // gets, and the run ends normally.
  struct Case {
    const char* fault;
    const char* keys;
    std::vector<std::string> shown;  // in the snapshots, in this order
    const char* not_shown;
    bool untouched = true;  // the image as it was
  };
  const Case cases[] = {
      {"ioerror=0",
       "Enter Enter Screen Esc Esc Esc \"y\"",
       {"Cannot Read Partition Table"},
       nullptr},
      {"nopickup",
       "Enter Screen Enter Esc \"y\"",
       {"No SCSI Disk(s) Found on controller #0"},
       nullptr},
      // The completion never comes: the adapter is given up when the
      // failure has been seen.
      {"nointerrupt@0",
       "Enter Enter Screen Esc Screen Esc Enter Screen Esc Esc \"y\"",
       {"Cannot Read Partition Table", "Controller #0 Not Responding",
        "Controller #0 Not Responding"},
       nullptr},
      // It comes late: the transfers of block 0 take longer than the
      // completion wait, yet they are waited for and succeed (the empty
      // list is written back with the program's own loader).
      {"delay=3300@0",
       "Enter Enter Screen Esc Screen Esc Esc \"y\"",
       {"Logical Disk Info", "HA #0 - Target 0"},
       "Not Responding",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    std::string image =
        tm.make_image(std::string("f") + std::to_string(&c - cases) + ".img", 945 * 20 * 512);
    std::string keys = file("keys", c.keys);
    std::string screen = tm.dir() + "/screen";
    Result r = run({"--adapter", "1:480", "--disk", "1:0:" + image + "," + c.fault, "--keys", keys,
                    "--screen", screen});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string shots = read(screen);
    size_t at = 0;
    for (const std::string& text : c.shown) {
      at = shots.find(text, at);
      ASSERT_NE(at, std::string::npos) << text << "\n" << shots;
      at = shots.find("\n\n", at);  // the next snapshot
    }
    if (c.not_shown) {
      EXPECT_EQ(shots.find(c.not_shown), std::string::npos) << shots;
    }
    if (c.untouched) {
      EXPECT_EQ(read(image), std::string(945 * 20 * 512, '\0'));
    } else {
      EXPECT_EQ(read(image).substr(510, 2), "\x55\xAA");
    }
  }
}

}  // namespace
