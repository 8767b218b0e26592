// Finding the adapters in EISA slots 1 to 8, their configuration query, and
// the table of adapters they fill.
#include <cstring>

#include "controller/channel.h"
#include "controller/controller.h"
#include "controller/state.h"
#include "platform/ports.h"
#include "platform/process.h"

// Whether the adapter answered the last configuration query; one that did
// not (never picked it up, or refused it) cannot be driven, its interrupt
// line and base port being unknown, and is left out of the table.
static uint8_t ConfigAnswered;

ControllerInfo Controllers[kMaxControllers];
uint16_t NumberOfControllers;

static int SlotIdIs(unsigned int mb_slot, const uint8_t (&id)[4]) {
  for (unsigned int i = 0; i < 4; i++) {
    if (plat::inportb(static_cast<uint16_t>(mb_slot + i)) != id[i]) return 0;
  }
  return 1;
}

int IsVEXA480(unsigned int mb_slot) {
  static const uint8_t id[4] = {0x47, 0x56, 0x01, 0x00};
  return SlotIdIs(mb_slot, id);
}

int IsVEXA350(unsigned int mb_slot) {
  static const uint8_t id[4] = {0x47, 0x56, 0x02, 0x00};
  return SlotIdIs(mb_slot, id);
}

void TellMeOS(unsigned int ControllerNumber) {
  ControllerInfo& c = Controllers[ControllerNumber];
  unsigned int ZC80 = c.ZC80;
  c.IsPrimary = 0;
  int control = StartHostCommand(ZC80, kCmdConfigQuery);
  if (control < 0) {
    ConfigAnswered = 0;
    WithdrawCommand(ZC80);
    return;
  }
  if (control & kCtlRefused) {  // refused: there is no reply to read
    ConfigAnswered = 0;
    ReleaseMailBox(ZC80);
    return;
  }
  ConfigAnswered = 1;
  c.IRQ = plat::inportb(static_cast<uint16_t>(ZC80 + kMailBox + kReplyIRQ));
  c.Mask = plat::inportb(static_cast<uint16_t>(ZC80 + kMailBox + kReplyMask));
  c.IsPrimary = plat::inportb(static_cast<uint16_t>(ZC80 + kMailBox + kReplyPrimary));
  c.VEXA350BasePort = static_cast<uint16_t>(
      plat::inportb(static_cast<uint16_t>(ZC80 + kMailBox + kReplyBasePortBy8)) * 8);
  ReleaseMailBox(ZC80);
}

int GetControllersInfo() {
  NumberOfControllers = 0;
  unsigned int base = 0x1C80;
  for (unsigned int slot = 1; slot <= 8; slot++, base += 0x1000) {
    // The table holds six adapters; a seventh and eighth are left out.
    if (NumberOfControllers >= kMaxControllers) break;
    int is480 = IsVEXA480(base);
    if (!is480 && !IsVEXA350(base)) continue;
    ControllerInfo& c = Controllers[NumberOfControllers];
    c.IsVEXA480 = is480 ? 1 : 0;
    c.Spt = is480 ? 63 : 32;
    c.Heads = is480 ? 15 : 64;
    c.ZC80 = static_cast<uint16_t>(base);
    c.Slot = static_cast<uint8_t>(slot);
    TellMeOS(NumberOfControllers);
    if (ConfigAnswered) NumberOfControllers++;
  }
  return 0;
}

void discovery_reset_state() {
  ConfigAnswered = 0;
  std::memset(Controllers, 0, sizeof Controllers);
  NumberOfControllers = 0;
}
