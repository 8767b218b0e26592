// The mailbox command channel: semaphore, doorbell, the hand-over and
// pick-up handshake, and the SCSI pass-through request. Every wait on the
// adapter is bounded; a command the adapter does not answer in time ends
// with a non-zero status.
#include <cstring>
#include <thread>

#include "controller/channel.h"
#include "controller/controller.h"
#include "controller/state.h"
#include "platform/interrupts.h"
#include "platform/physmem.h"
#include "platform/ports.h"

std::atomic<uint8_t> cmd_complete;
std::atomic<uint8_t> pass_thru_status;
uint16_t GlobalSlot;
uint16_t V350Base;
uint8_t CDB[20];
uint8_t (&TempBufferOf56BytesForPassThru)[56] = plat::data_segment_array<56>();

static void out(unsigned int port, unsigned int value) {
  plat::outportb(static_cast<uint16_t>(port), static_cast<uint8_t>(value));
}

static uint8_t in(unsigned int port) { return plat::inportb(static_cast<uint16_t>(port)); }

void RaiseLint(unsigned int ZC80) { out(ZC80 + kRegLocalInterrupt, kDoorbellCommand); }

int LockMailBox(unsigned int ZC80) {
  plat::disable();
  for (int attempt = 0; attempt < 4; attempt++) {
    out(ZC80 + kRegSemaphore, kSemRequest);
    if ((in(ZC80 + kRegSemaphore) & kSemRefused) == 0) {
      plat::enable();
      return 1;
    }
  }
  plat::enable();
  return 0;
}

void ReleaseMailBox(unsigned int ZC80) { out(ZC80 + kRegSemaphore, kSemRelease); }

int WaitCommandPick(unsigned int ZC80) {
  // Most commands are picked up before the first look: the clock, a call
  // to the system's, starts only when this one has to wait.
  uint8_t control = in(ZC80 + kRegControl);
  if ((control & kCtlGo) == 0) return control;
  WaitClock w;
  BeginWait(&w, kPickUpLimitMs);
  for (;;) {
    if (!KeepWaiting(&w)) return -1;
    control = in(ZC80 + kRegControl);
    if ((control & kCtlGo) == 0) return control;
  }
}

void outportw(unsigned int port, unsigned int data) {
  out(port, data & 0xFF);
  out(port + 1, (data >> 8) & 0xFF);
}

unsigned long ktop(const void* str) { return plat::physical_address(str); }

int AcquireMailBox(unsigned int ZC80) {
  // Another user of the adapter may hold the semaphore for a moment: try
  // again, with interrupts enabled between the rounds, for a bounded time.
  if (LockMailBox(ZC80)) return 1;
  WaitClock w;
  BeginWait(&w, kSemaphoreLimitMs);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (LockMailBox(ZC80)) return 1;
    if (std::chrono::steady_clock::now() >= w.deadline) return 0;
  }
}

void WithdrawCommand(unsigned int ZC80) {
  out(ZC80 + kRegControl, 0x00);
  ReleaseMailBox(ZC80);
}

unsigned char PollPassThru(unsigned char CtlrNo, unsigned char SCSIID, unsigned char DataDirection,
                           unsigned char CDBLength, unsigned char* CDBptr,
                           unsigned long PhysicalAddressforDataXfer, unsigned long count) {
  plat::enable();
  // A target number above 7 would spill into the data flag of the control
  // byte, and a CDB longer than 12 bytes past the mailbox: never sent.
  if (CtlrNo >= NumberOfControllers || SCSIID > 7 || CDBLength > 12) return kStatusBadRequest;
  // Before the handler's ports are pointed at this adapter: a late
  // completion is acknowledged where its command went.
  if (!AdapterAvailable(CtlrNo)) return kStatusOutOfUse;
  unsigned int ZC80 = Controllers[CtlrNo].ZC80;
  V350Base = Controllers[CtlrNo].VEXA350BasePort;
  GlobalSlot = static_cast<uint16_t>(ZC80);
  cmd_complete = 0;
  pass_thru_status = 0;
  if (!AcquireMailBox(ZC80)) return kStatusMailBoxRefused;

  out(ZC80 + kRegControl, 0x00);
  out(ZC80 + kMailBox + 0, kCmdPassThru);
  out(ZC80 + kMailBox + 2, DataDirection);
  out(ZC80 + kMailBox + 3, CDBLength);
  for (unsigned int i = 0; i < CDBLength; i++) out(ZC80 + kMailBox + 4 + i, CDBptr[i]);
  out(ZC80 + kRegControl, SCSIID + (DataDirection ? kCtlDataPhase : 0x00) + kCtlGo);
  RaiseLint(ZC80);
  int control = WaitCommandPick(ZC80);
  if (control < 0) {
    WithdrawCommand(ZC80);
    return kStatusNotPickedUp;
  }
  if (control & kCtlRefused) {
    ReleaseMailBox(ZC80);
    return 1;
  }

  if (DataDirection) {
    outportw(ZC80 + kMailBox + 2, PhysicalAddressforDataXfer & 0xFFFF);
    outportw(ZC80 + kMailBox + 4, (PhysicalAddressforDataXfer >> 16) & 0xFFFF);
    outportw(ZC80 + kMailBox + 6, count & 0xFFFF);
    outportw(ZC80 + kMailBox + 8, (count >> 16) & 0xFFFF);
    out(ZC80 + kRegControl, SCSIID + kCtlGo);
    if (WaitCommandPick(ZC80) < 0) {
      WithdrawCommand(ZC80);
      return kStatusNotPickedUp;
    }
  }
  ReleaseMailBox(ZC80);
  return WaitCompletion(CtlrNo);
}

void mailbox_reset_state() {
  cmd_complete = 0;
  pass_thru_status = 0;
  GlobalSlot = 0;
  V350Base = 0;
  std::memset(CDB, 0, sizeof CDB);
  std::memset(TempBufferOf56BytesForPassThru, 0, sizeof TempBufferOf56BytesForPassThru);
}
