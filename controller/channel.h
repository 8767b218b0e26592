// Internal pieces of the mailbox channel shared by its users in this layer:
// the bounded waits, the mailbox semaphore taken with retries, withdrawing a
// command the adapter never took, and the completion wait.
#pragma once
#include <chrono>
#include <cstdint>

// Mailbox register offsets from an adapter's port base (ZC80).
inline constexpr unsigned int kRegSetup09 = 0x09;  // both written 0xFF before a host-mode command
inline constexpr unsigned int kRegSetup0E = 0x0E;
inline constexpr unsigned int kRegSemaphore = 0x0A;
inline constexpr unsigned int kRegLocalInterrupt = 0x0D;
inline constexpr unsigned int kRegAcknowledge = 0x0F;
inline constexpr unsigned int kMailBox = 0x10;        // mailbox byte 0
inline constexpr unsigned int kRegControl = 0x11;     // mailbox byte 1
inline constexpr unsigned int kMailBoxStatus = 0x17;  // mailbox byte 7

// Semaphore register: the request written, and the bit that refuses it.
inline constexpr uint8_t kSemRequest = 0x01;
inline constexpr uint8_t kSemRelease = 0x00;
inline constexpr uint8_t kSemRefused = 0x02;
// Local interrupt register: a command waits in the mailbox.
inline constexpr uint8_t kDoorbellCommand = 0x02;
// Acknowledge register (and a 350's base port): the completion is taken.
inline constexpr uint8_t kAckCompletion = 0x01;

// Mailbox byte 0: the command.
inline constexpr uint8_t kCmdMode = 0x00;         // host mode; answers whether to restart
inline constexpr uint8_t kCmdConfigQuery = 0x04;  // primary flag, line, mask, base port
inline constexpr uint8_t kCmdBlockRead = 0x08;
inline constexpr uint8_t kCmdBlockWrite = 0x0A;
inline constexpr uint8_t kCmdPassThru = 0x20;

// Mailbox byte 1, the control byte.
inline constexpr uint8_t kCtlGo = 0x80;         // set: waits for pick-up; cleared by it
inline constexpr uint8_t kCtlRefused = 0x40;    // set at pick-up: not taken
inline constexpr uint8_t kCtlDataPhase = 0x08;  // a pass-through moves data
inline constexpr uint8_t kCtlNoRestart = 0x01;  // mode command's answer: no restart needed

// The configuration query's reply, by mailbox byte.
inline constexpr unsigned int kReplyPrimary = 5;
inline constexpr unsigned int kReplyIRQ = 6;
inline constexpr unsigned int kReplyMask = 7;
inline constexpr unsigned int kReplyBasePortBy8 = 8;

// SCSI operation codes and what the program reads of the answers.
inline constexpr uint8_t kScsiTestUnitReady = 0x00;
inline constexpr uint8_t kScsiInquiry = 0x12;
inline constexpr uint8_t kScsiReadCapacity = 0x25;
inline constexpr uint8_t kScsiModeSense = 0x1A;
inline constexpr uint8_t kModeHeaderLength = 4;  // bytes asked of MODE SENSE: the header
inline constexpr uint8_t kModeWriteProtected =
    0x80;                                        // header byte 2: the medium is write-protected
inline constexpr uint8_t kInquiryLength = 0x22;  // bytes asked of INQUIRY
// Target kinds kept in DeviceType: a disk (INQUIRY's peripheral type 0), or
// a target that is not ready or not a disk.
inline constexpr uint8_t kTargetDisk = 0x00;
inline constexpr uint8_t kTargetNone = 0x7F;

// How long the main flow waits on an adapter before it gives a command up.
inline constexpr unsigned int kPickUpLimitMs = 1000;      // each hand-over
inline constexpr unsigned int kCompletionLimitMs = 3000;  // the completion interrupt
inline constexpr unsigned int kSemaphoreLimitMs = 2000;   // rounds of LockMailBox
// How long a command that outran kCompletionLimitMs may still take before
// its adapter is taken out of use (counted from the next use of the channel).
inline constexpr unsigned int kLateCompletionLimitMs = 6000;

// A bounded wait: poll, then KeepWaiting() until it says the time is up.
struct WaitClock {
  std::chrono::steady_clock::time_point deadline;
  std::chrono::steady_clock::time_point watch_until;  // end of the first, yielding polls
  unsigned int sleeps;                                // sleeps so far
};

void BeginWait(WaitClock* w, unsigned int limit_ms);
// Pauses before the next poll: a yield for the first half millisecond,
// then short sleeps, so a wait never keeps a processor busy for long. 0 once
// the time is up.
int KeepWaiting(WaitClock* w);

// The start shared by the host-mode commands (kCmdMode, kCmdConfigQuery):
// the set-up writes, the command, the doorbell and the pick-up. The control
// byte after pick-up, or -1 when it did not come (see WithdrawCommand).
int StartHostCommand(unsigned int ZC80, uint8_t command);

// LockMailBox, tried again for up to kSemaphoreLimitMs. 1 when granted.
int AcquireMailBox(unsigned int ZC80);
// Takes back a command whose pick-up timed out (control byte 0, so a late
// pick-up finds nothing to run) and releases the semaphore.
void WithdrawCommand(unsigned int ZC80);
// Waits for the completion handler. The adapter's status, or
// kStatusNoCompletion when no completion came in time: the command is then
// taken as still running on adapter CtlrNo (see SettleLateCommand).
unsigned char WaitCompletion(unsigned char CtlrNo);

// The fence of a late command. A command whose completion did not come in
// time may still be running: its status would land in mailbox byte 7 of
// the next command and its interrupt would complete that one. Until its
// completion has come, no command goes to any adapter.
//
// SettleLateCommand waits up to kLateCompletionLimitMs for that completion
// (the handler stays installed until then); when it does not come, the
// adapter is taken out of use for the rest of the run. Without a late
// command it returns at once.
void SettleLateCommand();
// WaitCompletion for a block command, which moves the caller's buffer: a
// late completion is waited for at once, up to kLateCompletionLimitMs more,
// and its status returned; kStatusNoCompletion (the adapter then out of
// use) when none comes.
unsigned char WaitBlockCompletion(unsigned char CtlrNo);
