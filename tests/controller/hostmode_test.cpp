// Opening and closing an adapter on the emulated machine: the mode command
// and its restart request, the handler hooked at the adapter's line, and
// completions delivered and ended at the interrupt controllers.
#include "on_machine.h"
#include "platform/ports.h"
#include "support/wait_until.h"

namespace {

using namespace ztest;

// Each test builds an emulated machine, lets GetControllersInfo or InitControllers fill the
// controller table, and then opens an adapter with SetOS, which takes the table index and not the
// slot. SetOS sends the mode command and hooks the handler; its return value tells whether a
// restart is asked for. RestoreOS puts the old vector back. Fresh gives each table row a new
// machine and a reset layer, so rows do not affect each other.
class HostMode : public OnMachine {};

// Only its address matters: it marks a vector as holding what was there before SetOS.
void Untouched() {}

TEST_F(HostMode, RestartRequestFromTheModeAnswer) {
  const struct {
    const char* what;
    bool restart_needed;
    int asks;
  } cases[] = {
      {"bit 0 clear asks for a restart", true, 1},
      {"bit 0 set asks for none", false, 0},
  };
  for (const auto& c : cases) {
    Fresh();
    AdapterOptions o;
    if (c.restart_needed) o.restart();
    m().add_adapter(3, Family::v480, o);
    GetControllersInfo();
    EXPECT_EQ(SetOS(0), c.asks) << c.what;
    machine::AdapterSnapshot snap = m().adapter(3).snapshot();
    // The mailbox must look the same in both rows, since the restart need shows only in the
    // answer.
    EXPECT_EQ(snap.mailbox[0], 0x00) << c.what;
    EXPECT_EQ(snap.mailbox[2], 0x01) << c.what;
    EXPECT_EQ(snap.reg09, 0xFF) << c.what;
    EXPECT_EQ(snap.reg0e, 0xFF) << c.what;
    EXPECT_FALSE(snap.semaphore_held) << c.what;
  }
}

TEST_F(HostMode, RefusedOrUnansweredModeCommandAsksNothing) {
  const struct {
    const char* what;
    bool no_pickup;
  } cases[] = {{"refused", false}, {"never picked up", true}};
  for (const auto& c : cases) {
    Fresh();
    // This adapter would ask for a restart if the command succeeded, so the 0 expected below shows
    // that a failed command is not read as such an answer.
    machine::Adapter& a = m().add_adapter(3, Family::v480, AdapterOptions().restart());
    GetControllersInfo();
    if (c.no_pickup)
      a.inject_no_pickup(machine::CommandMatch::mode());
    else
      a.inject_status(0x02, machine::CommandMatch::mode());
    EXPECT_EQ(SetOS(0), 0) << c.what;
    EXPECT_FALSE(a.snapshot().semaphore_held) << c.what;
    // The adapter is still hooked, and works once the fault has gone.
    a.clear_faults();
    m().add_disk(3, 0, 64);
    EXPECT_EQ(SCSITestUnitReady(0, 0), 0) << c.what;
  }
}

struct LineCase {
  Family family;
  int line;
  // Lines below 8 use vector 8 + line (5 gives 0x0D), the others 0x70 + line - 8 (11 gives 0x73).
  uint8_t vector;
};

TEST_F(HostMode, HandlerServesEveryLine) {
  // Lines 8 to 15 through the second controller, lines below 8 through the
  // first; completions come in, are acknowledged at the adapter and ended at
  // the controllers, command after command.
  const LineCase cases[] = {
      {Family::v480, 11, 0x73}, {Family::v350, 11, 0x73}, {Family::v480, 15, 0x77},
      {Family::v350, 9, 0x71},  {Family::v480, 5, 0x0D},  {Family::v350, 7, 0x0F},
      {Family::v480, 3, 0x0B},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    Fresh();
    // Must come before SetOS, which saves the vector it finds for RestoreOS.
    plat::set_vector(c.vector, Untouched);
    machine::Adapter& a = m().add_adapter(4, c.family, AdapterOptions().line(c.line));
    m().add_disk(4, 2, 128);
    GetControllersInfo();
    SetOS(0);
    EXPECT_EQ(plat::get_vector(c.vector), c.family == Family::v480 ? &v480_isr : &v350_isr);
    int bit = c.line & 7;
    EXPECT_EQ(plat::pic_mask(c.line < 8 ? 0 : 1) & (1 << bit), 0);
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(SCSITestUnitReady(0, 2), 0) << i;
      // Still 1 after the third command, so completions do not add up across commands.
      EXPECT_EQ(cmd_complete.load(), 1) << i;
    }
    machine::AdapterSnapshot snap = a.snapshot();
    EXPECT_EQ(snap.interrupts_raised, 3u);
    EXPECT_EQ(snap.acknowledgements, 3u);
    EXPECT_FALSE(snap.interrupt_pending);
    // Polled, as the handler may still be ending the interrupt when the command returns.
    EXPECT_TRUE(ztest::wait_until([] {
      return plat::pic_in_service(0) == 0 && plat::pic_in_service(1) == 0;
    })) << std::hex
        << int(plat::pic_in_service(0)) << " " << int(plat::pic_in_service(1));
    RestoreOS(0);
    EXPECT_EQ(plat::get_vector(c.vector), &Untouched);
  }
}

TEST_F(HostMode, RestoreLeavesTheLineEnabled) {
  m().add_adapter(2, Family::v480, AdapterOptions().line(12));
  GetControllersInfo();
  SetOS(0);
  RestoreOS(0);
  // Fresh left the vector empty, so null is the value put back.
  EXPECT_EQ(plat::get_vector(0x74), nullptr);
  EXPECT_EQ(plat::pic_mask(1) & 0x10, 0);
}

TEST_F(HostMode, EveryAdapterOpensInTurn) {
  for (int slot = 1; slot <= 6; slot++) {
    m().add_adapter(slot, slot % 2 ? Family::v350 : Family::v480);
    // Target slot - 1 gives controller n its only disk at target n, so a mixed-up index shows in
    // DevicePos.
    m().add_disk(slot, slot - 1, 64);
  }
  InitControllers();
  ASSERT_EQ(NumberOfControllers, 6);
  for (unsigned n = 0; n < 6; n++) {
    SetOS(n);
    LocateDisks(n);
    EXPECT_EQ(Controllers[n].NumberOfDisks, 1) << n;
    EXPECT_EQ(Controllers[n].DevicePos[0], n) << n;
    RestoreOS(n);
  }
}

}  // namespace
