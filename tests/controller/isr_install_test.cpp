// Installing and removing the adapters' completion handlers: the line let
// through at the right interrupt controller, the vector saved and put back,
// and lines that cannot be served left alone.
#include <gtest/gtest.h>

#include "controller/controller.h"
#include "platform/interrupts.h"
#include "platform/pic.h"
#include "platform/ports.h"

namespace {

void OldHandler() {}

class IsrInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::pic_reset();
    plat::reset_vectors();
    controller_reset_state();
  }
  void TearDown() override {
    plat::reset_vectors();
    controller_reset_state();
  }
};

struct LineCase {
  unsigned char irq;
  unsigned char mask;
  uint8_t vector;
  int controller;  // whose mask register the line is let through at
  uint8_t mask_before;
  uint8_t mask_after;
};

TEST_F(IsrInstall, LetsTheLineThroughAndHooksItsVector) {
  const LineCase cases[] = {
      {11, 0xF7, 0x73, 1, 0xFF, 0xF7},  // second controller, bit 3 only
      {11, 0xF7, 0x73, 1, 0x5A, 0x52},  // other bits left as they were
      {15, 0x7F, 0x77, 1, 0xFF, 0x7F}, {8, 0xFE, 0x70, 1, 0xFF, 0xFE},
      {5, 0xDF, 0x0D, 0, 0xFB, 0xDB},  // first controller: vector 8 + line
      {7, 0x7F, 0x0F, 0, 0xFB, 0x7B},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.irq));
    plat::pic_reset();
    plat::reset_vectors();
    uint16_t mask_port = c.controller == 0 ? 0x21 : 0xA1;
    uint16_t other_port = c.controller == 0 ? 0xA1 : 0x21;
    plat::outportb(mask_port, c.mask_before);
    uint8_t other_before = plat::inportb(other_port);
    plat::set_vector(c.vector, OldHandler);

    SetISRVEXA480(c.irq, c.mask);
    EXPECT_EQ(plat::inportb(mask_port), c.mask_after);
    EXPECT_EQ(plat::inportb(other_port), other_before);
    EXPECT_EQ(plat::get_vector(c.vector), &v480_isr);

    RestoreISR(c.irq);
    EXPECT_EQ(plat::get_vector(c.vector), &OldHandler);
    EXPECT_EQ(plat::inportb(mask_port), c.mask_after);  // the line stays enabled
  }
}

TEST_F(IsrInstall, EachFamilyGetsItsOwnHandler) {
  SetISRVEXA350(10, 0xFB);
  EXPECT_EQ(plat::get_vector(0x72), &v350_isr);
  RestoreISR(10);
  EXPECT_EQ(plat::get_vector(0x72), nullptr);
}

TEST_F(IsrInstall, LinesAboveFifteenAreNotHooked) {
  uint8_t masks[2] = {plat::pic_mask(0), plat::pic_mask(1)};
  SetISRVEXA480(16, 0x00);
  SetISRVEXA480(0xFF, 0x00);
  for (int v = 0; v < 256; v++) EXPECT_EQ(plat::get_vector(static_cast<uint8_t>(v)), nullptr) << v;
  EXPECT_EQ(plat::pic_mask(0), masks[0]);
  EXPECT_EQ(plat::pic_mask(1), masks[1]);
  RestoreISR(16);
  for (int v = 0; v < 256; v++) EXPECT_EQ(plat::get_vector(static_cast<uint8_t>(v)), nullptr) << v;
}

TEST_F(IsrInstall, RestoreWithoutInstallationTouchesNothing) {
  plat::set_vector(0x73, OldHandler);
  RestoreISR(11);
  EXPECT_EQ(plat::get_vector(0x73), &OldHandler);
}

TEST_F(IsrInstall, ASecondInstallationKeepsTheOriginalVector) {
  plat::set_vector(0x73, OldHandler);
  SetISRVEXA480(11, 0xF7);
  SetISRVEXA350(11, 0xF7);  // without RestoreISR in between
  EXPECT_EQ(plat::get_vector(0x73), &v350_isr);
  RestoreISR(11);
  EXPECT_EQ(plat::get_vector(0x73), &OldHandler);
}

TEST_F(IsrInstall, AnotherLineInstalledPutsTheFirstVectorBack) {
  plat::set_vector(0x73, OldHandler);
  SetISRVEXA480(11, 0xF7);
  SetISRVEXA480(5, 0xDF);
  EXPECT_EQ(plat::get_vector(0x73), &OldHandler);
  EXPECT_EQ(plat::get_vector(0x0D), &v480_isr);
  RestoreISR(5);
  EXPECT_EQ(plat::get_vector(0x0D), nullptr);
}

}  // namespace
