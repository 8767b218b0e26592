// Block read and block write: the adapter's own commands, one or more
// 512-byte blocks between a disk and a buffer in the data segment.
#include "controller/channel.h"
#include "controller/controller.h"
#include "platform/ports.h"

static int BlockCommand(uint8_t code, unsigned char CtlrNo, unsigned char scsiID, unsigned long lba,
                        unsigned char* xferarea, unsigned char count) {
  // A target number above 7 would reach another target: never sent.
  if (CtlrNo >= NumberOfControllers || scsiID > 7) return kStatusBadRequest;
  if (!AdapterAvailable(CtlrNo)) return kStatusOutOfUse;
  const ControllerInfo& c = Controllers[CtlrNo];
  unsigned int ZC80 = c.ZC80;
  // The handler acknowledges at the ports of the adapter being commanded.
  GlobalSlot = static_cast<uint16_t>(ZC80);
  V350Base = c.VEXA350BasePort;
  // The adapter transfers only to and from the data segment.
  uint32_t address = static_cast<uint32_t>(ktop(xferarea));
  if (address == 0) return kStatusBadRequest;
  cmd_complete = 0;
  pass_thru_status = 0;
  if (!AcquireMailBox(ZC80)) return kStatusMailBoxRefused;

  uint8_t mailbox[16] = {code,
                         static_cast<uint8_t>(scsiID + kCtlGo),
                         0,
                         0,
                         0,
                         0,
                         static_cast<uint8_t>(lba),
                         static_cast<uint8_t>(lba >> 8),
                         static_cast<uint8_t>(lba >> 16),
                         static_cast<uint8_t>(lba >> 24),
                         static_cast<uint8_t>(address),
                         static_cast<uint8_t>(address >> 8),
                         static_cast<uint8_t>(address >> 16),
                         static_cast<uint8_t>(address >> 24),
                         count,
                         0};
  // Four 32-bit writes: the mailbox's bytes in their order, a quarter of
  // the bus accesses of byte writes.
  for (unsigned int i = 0; i < sizeof mailbox; i += 4) {
    uint32_t quad = static_cast<uint32_t>(mailbox[i]) | static_cast<uint32_t>(mailbox[i + 1]) << 8 |
                    static_cast<uint32_t>(mailbox[i + 2]) << 16 |
                    static_cast<uint32_t>(mailbox[i + 3]) << 24;
    plat::outportl(static_cast<uint16_t>(ZC80 + kMailBox + i), quad);
  }
  RaiseLint(ZC80);
  int control = WaitCommandPick(ZC80);
  if (control < 0) {
    WithdrawCommand(ZC80);
    return kStatusNotPickedUp;
  }
  ReleaseMailBox(ZC80);
  // Refused at pick-up, as a pass-through request can be: no completion follows.
  if (control & kCtlRefused) return 1;
  return WaitBlockCompletion(CtlrNo);
}

int ReadDisk(unsigned char CtlrNo, unsigned char scsiID, unsigned long lba, unsigned char* xferarea,
             unsigned char count) {
  return BlockCommand(kCmdBlockRead, CtlrNo, scsiID, lba, xferarea, count);
}

int WriteDisk(unsigned char CtlrNo, unsigned char scsiID, unsigned long lba,
              unsigned char* xferarea, unsigned char count) {
  return BlockCommand(kCmdBlockWrite, CtlrNo, scsiID, lba, xferarea, count);
}
