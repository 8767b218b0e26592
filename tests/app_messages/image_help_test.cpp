// The partition list's help names the image file of the open disk, which
// the host handed over (DiskImagePath): the disk menu's short names may
// not tell two images apart.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "app/screens.h"
#include "controller/controller.h"
#include "support/key_queue.h"
#include "support/screen_fixture.h"

namespace {

using ztest::KeyQueue;
using ztest::row_text;

class ImageHelp : public ztest::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    app_reset_state();
    Controllers[1].Slot = 3;
    CurrentController = 1;
    CurrentDisk = 2;
  }
  void TearDown() override {
    DiskImagePath[3][2] = nullptr;
    ScreenTest::TearDown();
  }
  // The help's rows 17 on, from the first text column, while it is up, and
  // the window's bottom frame row.
  struct Shown {
    std::vector<std::string> rows;
    int bottom = 0;
  };
  Shown show() {
    Shown s;
    KeyQueue keys;
    keys.probe([&] {
      for (int r = 17; r <= 22; ++r) s.rows.push_back(row_text(r, 21, 58));
      for (int r = 17; r <= 23; ++r)
        if (ztest::char_at(r, 20) == 0xC8) s.bottom = r;  // the frame's corner
    });
    keys.key(27);
    partitionshelp();
    EXPECT_EQ(keys.left(), 0);
    EXPECT_EQ(helpwin.brx, 20);  // the window as loaded again
    return s;
  }
};

std::string padded(std::string s) {
  s.resize(38, ' ');
  return s;
}

TEST_F(ImageHelp, ShortPathOnTheRowsTheWindowHas) {
  DiskImagePath[3][2] = "/tmp/project-alpha-disk1.img";
  Shown s = show();
  EXPECT_EQ(s.rows[0], padded(" Image: /tmp/project-alpha-disk1.img"));
  EXPECT_EQ(s.bottom, 20);
}

// Rows after the first go on behind a blank, as the help's own lines do,
// not against the window's left edge.
TEST_F(ImageHelp, LongPathGrowsTheWindowDown) {
  const std::string dir = "/home/someone/projects/a-rather-long-folder-name/images/";
  const std::string path = dir + "project-alpha-disk1.img";  // 79 characters
  DiskImagePath[3][2] = path.c_str();
  Shown s = show();
  EXPECT_EQ(s.rows[0], " Image: /home/someone/projects/a-rathe");
  EXPECT_EQ(s.rows[1], " r-long-folder-name/images/project-alp");
  EXPECT_EQ(s.rows[2], padded(" ha-disk1.img"));
  EXPECT_EQ(s.bottom, 21);  // three rows of text, the footer, the frame
}

TEST_F(ImageHelp, PathTooLongForFourRowsKeepsItsEnd) {
  const std::string path = "/" + std::string(200, 'd') + "/disk2.img";
  DiskImagePath[3][2] = path.c_str();
  Shown s = show();
  EXPECT_EQ(s.rows[0], " Image: ..." + std::string(27, 'd'));
  EXPECT_EQ(s.rows[1], " " + std::string(37, 'd'));
  EXPECT_EQ(s.rows[2], " " + std::string(37, 'd'));
  EXPECT_EQ(s.rows[3], " " + std::string(27, 'd') + "/disk2.img");
  EXPECT_EQ(s.bottom, 22);
}

TEST_F(ImageHelp, NoPathKnownNoImageLine) {
  Shown s = show();
  EXPECT_EQ(s.rows[0], std::string(38, ' '));
  EXPECT_EQ(s.bottom, 20);
}

}  // namespace
