// Finding the adapters in the EISA slots of emulated machines, their
// configuration replies, and the adapter menu built from them.
#include <string>
#include <vector>

#include "on_machine.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/video.h"
#include "port_log.h"
#include "support/test_keys.h"

namespace {

using namespace ztest;

struct SlotSpec {
  int slot;
  Family family;
  bool primary;
};

// The label stops before the slot number. The test appends the number to get the full menu line.
struct ExpectedRecord {
  int slot;
  uint8_t is480;
  const char* label;
};

// The slots are in the order the adapters are added, the records in the order the scan must find
// them. The "slots 3 and 6" case adds slot 6 first and still expects slot 3 first.
struct DiscoveryCase {
  const char* what;
  std::vector<SlotSpec> slots;
  std::vector<ExpectedRecord> records;
};

const char* const k480P = "VEXA 480 Primary Controller   Slot #";
const char* const k480S = "VEXA 480 Secondary Controller Slot #";
const char* const k350P = "VEXA 350 Primary Controller   Slot #";
const char* const k350S = "VEXA 350 Secondary Controller Slot #";

const DiscoveryCase kMachines[] = {
    {"slots 2 and 7",
     {{2, Family::v480, true}, {7, Family::v480, false}},
     {{2, 1, k480P}, {7, 1, k480S}}},
    {"slots 3 and 6",
     {{6, Family::v480, false}, {3, Family::v480, true}},
     {{3, 1, k480P}, {6, 1, k480S}}},
    {"a 350 before a 480",
     {{2, Family::v350, true}, {5, Family::v480, false}},
     {{2, 0, k350P}, {5, 1, k480S}}},
    {"two secondaries",
     {{1, Family::v350, false}, {4, Family::v480, false}},
     {{1, 0, k350S}, {4, 1, k480S}}},
    {"one adapter in slot 8", {{8, Family::v350, true}}, {{8, 0, k350P}}},
};

class DiscoveryOn : public OnMachine {};

TEST_F(DiscoveryOn, TableOfMachines) {
  for (const DiscoveryCase& c : kMachines) {
    SCOPED_TRACE(c.what);
    // Each case needs a new machine, otherwise the adapters of the case before would still be in
    // their slots.
    Fresh();
    for (const SlotSpec& s : c.slots) {
      AdapterOptions o;
      if (!s.primary) o.secondary();
      m().add_adapter(s.slot, s.family, o);
    }
    InitControllers();
    // This has to be an ASSERT, since the loop below uses the expected count to index the records
    // and the menu.
    ASSERT_EQ(NumberOfControllers, c.records.size());
    EXPECT_EQ(ControllerMenu.count, static_cast<int16_t>(c.records.size()));
    EXPECT_EQ(ControllerMenu.d2, static_cast<int16_t>(c.records.size()));
    // The bottom row grows with the list: two adapters give 4 + 3 + 2 = 9, one gives 8.
    EXPECT_EQ(ControllerMenu.r2, 4 + 3 + static_cast<int>(c.records.size()));
    for (size_t i = 0; i < c.records.size(); i++) {
      const ExpectedRecord& e = c.records[i];
      const ControllerInfo& r = Controllers[i];
      // The expected line, mask and base port are read from the emulated adapter itself, so the
      // record is compared with the configuration that produced the reply.
      machine::Adapter& a = m().adapter(e.slot);
      EXPECT_EQ(r.Slot, e.slot) << i;
      EXPECT_EQ(r.ZC80, e.slot * 0x1000 + 0xC80) << i;
      EXPECT_EQ(r.IsVEXA480, e.is480) << i;
      // Sectors and heads fix the cylinder size used to measure disks: 63 * 15 = 945 blocks on a
      // 480, 32 * 64 = 2048 on a 350.
      EXPECT_EQ(r.Spt, e.is480 ? 63u : 32u) << i;
      EXPECT_EQ(r.Heads, e.is480 ? 15u : 64u) << i;
      EXPECT_EQ(r.IsPrimary != 0, a.config().primary) << i;
      EXPECT_EQ(r.IRQ, a.config().irq) << i;
      EXPECT_EQ(r.Mask, a.mask()) << i;
      // One reply byte carries bits 3 to 10 of the base port, so only the bits in 0x7F8 can
      // survive the query.
      EXPECT_EQ(r.VEXA350BasePort, a.config().base_port & 0x7F8) << i;
      EXPECT_EQ(ControllerMenu.nf[i].name, std::string(e.label) + std::to_string(e.slot)) << i;
      EXPECT_EQ(ControllerMenu.nf[i].func, &SelectDisk) << i;
      for (int t = 0; t < 7; t++) {
        // 0xFF means that the target has not been scanned yet. LocateDisks later replaces it with
        // 0x00 for a disk or 0x7F for anything else.
        EXPECT_EQ(r.DeviceType[t], 0xFF) << i << " target " << t;
        EXPECT_EQ(r.DeviceCyl[t], 0u) << i << " target " << t;
      }
      // The query leaves the mailbox free.
      machine::AdapterSnapshot snap = a.snapshot();
      EXPECT_FALSE(snap.semaphore_held) << i;
      EXPECT_EQ(snap.reg09, 0xFF) << i;
      EXPECT_EQ(snap.reg0e, 0xFF) << i;
      // Mailbox index 0 is register 0x10 and index 2 is register 0x12, so these are the command
      // code and the 0x01 that the query wrote.
      EXPECT_EQ(snap.mailbox[0], 0x04) << i;  // the configuration query
      EXPECT_EQ(snap.mailbox[2], 0x01) << i;
    }
  }
}

TEST_F(DiscoveryOn, OneAdapterMakesAOneLineMenu) {
  m().add_adapter(1, Family::v480);
  InitControllers();
  EXPECT_EQ(NumberOfControllers, 1);
  EXPECT_EQ(ControllerMenu.count, 1);
  EXPECT_EQ(ControllerMenu.d2, 1);
  EXPECT_EQ(ControllerMenu.r2, 8);
}

TEST_F(DiscoveryOn, BasePortBytes) {
  const struct {
    uint16_t base;
    // The values cover the range of the reply byte: 0x80 / 8 = 0x10, 0x338 / 8 = 0x67, and 0x7F8 /
    // 8 = 0xFF, the largest that fits.
    uint16_t recorded;
  } cases[] = {{0x80, 0x80}, {0x7F8, 0x7F8}, {0x338, 0x338}};
  for (const auto& c : cases) {
    Fresh();
    m().add_adapter(2, Family::v350, AdapterOptions().base_port(c.base));
    GetControllersInfo();
    ASSERT_EQ(NumberOfControllers, 1);
    EXPECT_EQ(Controllers[0].VEXA350BasePort, c.recorded) << std::hex << c.base;
  }
}

TEST_F(DiscoveryOn, BothFamiliesUnderOneScan) {
  // The 480 test comes first; a 350 is recognised by its own product byte.
  m().add_adapter(1, Family::v350);
  m().add_adapter(2, Family::v480);
  // Both tests are put to each mailbox base, because an adapter accepted by both would be recorded
  // under whichever family is tried first.
  EXPECT_EQ(IsVEXA480(0x1C80), 0);
  EXPECT_EQ(IsVEXA350(0x1C80), 1);
  EXPECT_EQ(IsVEXA480(0x2C80), 1);
  EXPECT_EQ(IsVEXA350(0x2C80), 0);
  EXPECT_EQ(IsVEXA480(0x3C80), 0);  // an empty slot reads 0xFF
  EXPECT_EQ(IsVEXA350(0x3C80), 0);
}

TEST_F(DiscoveryOn, ForeignIdBytesAreNoAdapter) {
  // Other cards in the slots: their ID bytes differ in the last or third byte.
  const uint8_t ids[][4] = {
      {0x47, 0x56, 0x01, 0x01}, {0x47, 0x56, 0x02, 0x80}, {0x47, 0x56, 0x03, 0x00},
      {0x47, 0x57, 0x01, 0x00}, {0x00, 0x56, 0x01, 0x00},
  };
  // The real adapter sits behind the foreign card in slot 2, so finding it shows that the scan
  // passes over an unknown card instead of stopping there.
  m().add_adapter(5, Family::v480);
  for (const auto& id : ids) {
    // The log plays the card in slot 2, with its ID bytes in registers 0 to 3. It lives for one
    // round only, so each ID gets a fresh log.
    PortLog card(0x2C80, 11);
    for (unsigned i = 0; i < 4; i++) card.set_reg(i, id[i]);
    EXPECT_EQ(IsVEXA480(0x2C80), 0);
    EXPECT_EQ(IsVEXA350(0x2C80), 0);
    GetControllersInfo();
    ASSERT_EQ(NumberOfControllers, 1);
    EXPECT_EQ(Controllers[0].Slot, 5);
    EXPECT_TRUE(card.writes().empty());  // never queried
  }
}

TEST_F(DiscoveryOn, MoreThanSixAdaptersKeepTheFirstSix) {
  for (int slot = 1; slot <= 8; slot++)
    m().add_adapter(slot, slot % 2 ? Family::v480 : Family::v350);
  InitControllers();
  // The record table and the menu take six entries. The scan goes up from slot 1, so slots 7 and 8
  // are the ones left out.
  ASSERT_EQ(NumberOfControllers, 6);
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(Controllers[i].Slot, i + 1);
    EXPECT_EQ(ControllerMenu.nf[i].func, &SelectDisk) << i;
  }
  EXPECT_EQ(ControllerMenu.count, 6);
  EXPECT_EQ(ControllerMenu.r2, 4 + 3 + 6);
  // The entry after the last adapter must stay blank, with no name and no function. A seventh
  // adapter written there would show up here.
  EXPECT_EQ(ControllerMenu.nf[6].name[0], '\0');
  EXPECT_EQ(ControllerMenu.nf[6].func, nullptr);
  // Zero commands picked up means the scan did not even query the adapters beyond the sixth.
  EXPECT_EQ(m().adapter(7).snapshot().picked_up, 0u);
  EXPECT_EQ(m().adapter(8).snapshot().picked_up, 0u);
}

TEST_F(DiscoveryOn, AdapterThatDoesNotAnswerItsQueryIsLeftOut) {
  struct Case {
    const char* what;
    void (*fault)(machine::Adapter&);
  };
  const Case cases[] = {
      {"never picked up",
       [](machine::Adapter& a) { a.inject_no_pickup(machine::CommandMatch::config_query()); }},
      {"refused",
       [](machine::Adapter& a) { a.inject_status(0x02, machine::CommandMatch::config_query()); }},
  };
  for (const Case& c : cases) {
    Fresh();
    m().add_adapter(2, Family::v480);
    // The fault is set before the scan, so the adapter in slot 4 still shows valid ID bytes and
    // fails only when it is queried. It must then take no record.
    c.fault(m().add_adapter(4, Family::v350));
    GetControllersInfo();
    ASSERT_EQ(NumberOfControllers, 1) << c.what;
    EXPECT_EQ(Controllers[0].Slot, 2) << c.what;
    // The failure path has to free the mailbox too, or a later command to this adapter would find
    // the semaphore taken.
    EXPECT_FALSE(m().adapter(4).snapshot().semaphore_held) << c.what;
  }
}

// This case sets up its own empty machine instead of using the fixture, and catches the program's
// end as an exception.
TEST(DiscoveryEmpty, NoAdapterEndsTheRunWithStatusZero) {
  plat::video_power_on(false);
  ui_reset_state();
  controller_reset_state();
  ztest::TestMachine empty;
  ztest::TestKeySource keys;
  // Escape is queued before the call, so a wait for a key finds one and the test does not hang.
  const uint8_t esc[] = {27};
  keys.push(esc);
  plat::set_key_source(&keys);
  // Starting from -1 makes a normal return from InitControllers fail the check below; only
  // ProgramEnd can set the status to 0.
  int status = -1;
  try {
    InitControllers();
  } catch (const plat::ProgramEnd& end) {
    status = end.status;
  }
  // The key source is a local object, so the platform must let go of the pointer before the
  // function returns.
  plat::set_key_source(nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(NumberOfControllers, 0);
  EXPECT_EQ(plat::get_vector(0x73), nullptr);
}

}  // namespace
