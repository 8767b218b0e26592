// The in-process harness: runs of the whole program one after another in
// one process, each from the load-time state, and a run that is still
// waiting for a key ended by the harness.
#include "support/harness.h"

#include <gtest/gtest.h>

#include "app/app.h"

namespace {

TEST(Harness, EndsARunStillWaitingAndTheNextRunStartsAfresh) {
  {
    ztest::Harness h;
    h.start();
    ASSERT_TRUE(h.wait_until_waiting());
    EXPECT_FALSE(h.ended());
    EXPECT_EQ(h.status(), std::nullopt);
    editingdone = 1;  // the program is blocked on the keyboard
    ControllerMenu.count = 5;
  }  // the harness ends the run here
  ztest::Harness h({.mono = true});
  EXPECT_EQ(editingdone, 1);  // nothing is reset before start()
  h.start();
  ASSERT_TRUE(h.wait_until_waiting());
  EXPECT_EQ(editingdone, 0);
  EXPECT_EQ(ControllerMenu.count, 2);
  EXPECT_EQ(h.attr_at(0, 0), 0x70);  // the monochrome palette of this run
  EXPECT_FALSE(h.cursor_visible());
  h.keys("Esc");
  ASSERT_TRUE(h.wait_for_end());
  EXPECT_EQ(h.status(), 0);
  EXPECT_FALSE(h.wait_until_waiting(std::chrono::milliseconds(0)));  // the run has ended
}

TEST(Harness, ScreenReadersAndSnapshot) {
  ztest::Harness h;
  h.start();
  ASSERT_TRUE(h.wait_until_waiting());
  EXPECT_EQ(h.row_cp437(0), "\xC9" + std::string(78, '\xCD') + "\xBB");
  EXPECT_EQ(h.text_at(1, 2, 7), "Corvane");
  EXPECT_EQ(h.char_at(3, 0), 0xB1);
  EXPECT_EQ(h.attr_at(3, 0), 0x17);
  std::string snap = h.snapshot();
  EXPECT_EQ(snap.substr(0, h.row_text(0).size() + 1), h.row_text(0) + "\n");
  EXPECT_EQ(snap.substr(snap.size() - 2), "\n\n");
}

}  // namespace
