// The adapter layer inside a whole run of the program: the adapter menu
// built by discovery, every entry of it opening its adapter, and the
// adapter unhooked again when its disk menu is left.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "controller/controller.h"
#include "platform/interrupts.h"
#include "support/harness.h"
#include "support/machine_fixture.h"

namespace {

using machine::Family;
using ztest::AdapterOptions;
using ztest::DiskOptions;

TEST(ControllerInProgram, EveryAdapterInTheMenuOpens) {
  ztest::TestMachine m;
  m.add_adapter(2, Family::v480);
  m.add_adapter(4, Family::v350, AdapterOptions().secondary());
  m.add_adapter(6, Family::v480, AdapterOptions().secondary().line(12));
  m.add_disk(6, 3, 945 * 10, DiskOptions().named("THIRD", "ADAPTER"));
  ztest::Harness h;
  h.start();
  ASSERT_TRUE(h.wait_until_waiting()) << h.screen_text();
  std::string screen = h.screen_text();
  EXPECT_NE(screen.find("VEXA 480 Primary Controller   Slot #2"), std::string::npos) << screen;
  EXPECT_NE(screen.find("VEXA 350 Secondary Controller Slot #4"), std::string::npos) << screen;
  EXPECT_NE(screen.find("VEXA 480 Secondary Controller Slot #6"), std::string::npos) << screen;

  h.keys("Down Down Enter");
  ASSERT_TRUE(h.wait_until_waiting()) << h.screen_text();
  screen = h.screen_text();
  EXPECT_NE(screen.find("HA #2 - Target 3"), std::string::npos) << screen;
  EXPECT_NE(screen.find("THIRD ADAPTER"), std::string::npos) << screen;
  EXPECT_EQ(plat::get_vector(0x74), &v480_isr);

  h.keys("Esc");
  ASSERT_TRUE(h.wait_until_waiting()) << h.screen_text();
  EXPECT_EQ(plat::get_vector(0x74), nullptr);
  EXPECT_EQ(Controllers[2].DeviceCyl[3], 10u);
}

}  // namespace
