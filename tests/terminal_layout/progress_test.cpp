// --apply over many images in a terminal: the progress line on standard
// error while the work goes on, gone once it is done.
#include <gtest/gtest.h>

#include <string>

#include "support/files.h"
#include "support/paths.h"
#include "support/tmux.h"

namespace {

using ztest::shell_quote;

TEST(ApplyProgress, ShownOnATerminalWhileTheWorkTakesLongAndClearedAtTheEnd) {
  ztest::TempDir dir;
  dir.write("two.layout",
            "family=480 cylinders=60\n"
            "slot=0 type=DOS start=0 end=20 format=FAT16\n"
            "slot=1 type=ZIDAZUR start=21 end=59 format=FAT16\n");
  // Enough images for well over a second of work; the summary goes to
  // /dev/null, so whatever the terminal shows came from standard error.
  const std::string script =
      "cd " + shell_quote(dir.path().string()) +
      " && for i in $(seq 1000 1799); do truncate -s 29030400 i$i.img; done && XDG_STATE_HOME=" +
      shell_quote(dir.file("state")) + " " + shell_quote(ZURAR_BINARY) +
      " --apply two.layout i*.img > /dev/null; echo EXIT=$?; sleep 60";
  ztest::Tmux t(80, 25, "LC_ALL=C.UTF-8 sh -c " + shell_quote(script));
  ASSERT_TRUE(t.ok());
  ASSERT_TRUE(t.wait_for_text("of 800 images done", std::chrono::seconds(60))) << t.text();
  EXPECT_NE(t.text().find(" s left: i1"), std::string::npos) << t.text();
  ASSERT_TRUE(t.wait_for_text("EXIT=0", std::chrono::seconds(120))) << t.text();
  EXPECT_EQ(t.text().find("images done"), std::string::npos) << t.text();
}

}  // namespace
