// Opening and closing an adapter: the mode command with the restart request
// in its answer, and the completion interrupt hooked in between.
#include "controller/channel.h"
#include "controller/controller.h"
#include "platform/ports.h"

int StartHostCommand(unsigned int ZC80, uint8_t command) {
  plat::outportb(static_cast<uint16_t>(ZC80 + kRegSetup0E), 0xFF);
  plat::outportb(static_cast<uint16_t>(ZC80 + kRegSetup09), 0xFF);
  plat::outportb(static_cast<uint16_t>(ZC80 + kMailBox + 0), command);
  plat::outportb(static_cast<uint16_t>(ZC80 + kMailBox + 2), 0x01);
  plat::outportb(static_cast<uint16_t>(ZC80 + kRegControl), kCtlGo);
  RaiseLint(ZC80);
  return WaitCommandPick(ZC80);
}

int SetOS(unsigned int ControllerNumber) {
  if (ControllerNumber >= NumberOfControllers) return 0;
  // An adapter out of use is neither commanded nor hooked.
  if (!AdapterAvailable(ControllerNumber)) return 0;
  int restart = 0;
  ControllerInfo& c = Controllers[ControllerNumber];
  unsigned int ZC80 = c.ZC80;
  int control = StartHostCommand(ZC80, kCmdMode);
  if (control < 0) {
    // No answer, so no restart request either; the commands that follow
    // fail by their own time limits.
    WithdrawCommand(ZC80);
  } else if (control & kCtlRefused) {
    // Refused: the adapter's mode is unchanged and asks for nothing.
  } else if ((plat::inportb(static_cast<uint16_t>(ZC80 + kRegControl)) & kCtlNoRestart) == 0) {
    restart = 1;
  }
  if (c.IsVEXA480)
    SetISRVEXA480(c.IRQ, c.Mask);
  else
    SetISRVEXA350(c.IRQ, c.Mask);
  ReleaseMailBox(ZC80);
  return restart;
}

void RestoreOS(unsigned int ControllerNumber) {
  if (ControllerNumber >= NumberOfControllers) return;
  // A command still running keeps the handler until its completion has come
  // in (or the adapter is taken out of use): its interrupt must not reach
  // the vector that goes back now.
  SettleLateCommand();
  RestoreISR(Controllers[ControllerNumber].IRQ);
}
