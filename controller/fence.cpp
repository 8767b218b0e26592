// The fence of a late command. The adapter has one mailbox and tells the end
// of a command only by its status in mailbox byte 7 and its completion
// interrupt. A command that outran the completion wait may still be running:
// a new command written now would have byte 7 (a block address byte)
// overwritten by the old status, and the old interrupt would complete it.
// So after such a wait nothing is written to any mailbox until the late
// completion has come in through the handler, which stays installed, and
// acknowledges at the same adapter's ports, until then.
//
// A block command moves the caller's buffer, which the caller is free to
// change once the command has returned: a late write would then carry the
// changed bytes to the old block. So a block command waits for its own late
// completion before it returns (WaitBlockCompletion); a pass-through request,
// whose data goes to the channel's own reply buffer, leaves it to the next
// command, and the user sees its failure at once.
#include "controller/channel.h"
#include "controller/controller.h"
#include "controller/state.h"
#include "platform/interrupts.h"

namespace {
constexpr int kNoLateCommand = -1;
}  // namespace

// The adapter whose command is still running, or kNoLateCommand.
static int LateAdapter = kNoLateCommand;
static uint8_t OutOfUse[kMaxControllers];

unsigned char WaitCompletion(unsigned char CtlrNo) {
  // A command carried out within its doorbell write has completed already:
  // the clock starts only when there is something to wait for.
  if (cmd_complete.load() == 0) {
    WaitClock w;
    BeginWait(&w, kCompletionLimitMs);
    while (cmd_complete.load() == 0) {
      if (!KeepWaiting(&w)) {
        // The flag is not cleared again before the fence is settled, so a
        // completion that comes in right now is still seen there.
        LateAdapter = CtlrNo;
        return kStatusNoCompletion;
      }
    }
  }
  // The handler may still be acknowledging at the adapter and the interrupt
  // controllers; let it finish before the next command goes out.
  plat::disable();
  plat::enable();
  return pass_thru_status.load();
}

void SettleLateCommand() {
  if (LateAdapter == kNoLateCommand) return;
  WaitClock w;
  BeginWait(&w, kLateCompletionLimitMs);
  while (cmd_complete.load() == 0) {
    if (!KeepWaiting(&w)) {
      // The adapter may never end the command: any later mailbox write could
      // be taken over by it, so it gets none.
      if (LateAdapter < kMaxControllers) OutOfUse[LateAdapter] = 1;
      LateAdapter = kNoLateCommand;
      return;
    }
  }
  // The late status is dropped: the command it belongs to has already been
  // reported as failed.
  plat::disable();
  plat::enable();
  LateAdapter = kNoLateCommand;
}

unsigned char WaitBlockCompletion(unsigned char CtlrNo) {
  unsigned char status = WaitCompletion(CtlrNo);
  if (status != kStatusNoCompletion || LateAdapter == kNoLateCommand) return status;
  SettleLateCommand();
  // Within the late limit the transfer did happen, and its status says how
  // it went; past it the adapter is out of use and the outcome unknown.
  if (AdapterOutOfUse(CtlrNo)) return kStatusNoCompletion;
  return pass_thru_status.load();
}

int AdapterAvailable(unsigned int ControllerNumber) {
  SettleLateCommand();
  return AdapterOutOfUse(ControllerNumber) ? 0 : 1;
}

int AdapterOutOfUse(unsigned int ControllerNumber) {
  return ControllerNumber < kMaxControllers && OutOfUse[ControllerNumber] != 0;
}

void fence_reset_state() {
  LateAdapter = kNoLateCommand;
  for (uint8_t& o : OutOfUse) o = 0;
}
