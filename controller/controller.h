// Adapter access: discovery and host mode, the mailbox command channel with
// its completion interrupt, SCSI disk commands and block I/O.
#pragma once
#include <atomic>
#include <cstdint>

// ---- adapters ---------------------------------------------------------------
// One adapter and the disks on its SCSI targets, as discovery and the disk
// scan found them.
struct ControllerInfo {
  uint8_t IsVEXA480;
  uint8_t IsPrimary;
  uint8_t Slot;
  uint16_t VEXA350BasePort;
  uint8_t IRQ;
  uint8_t Mask;
  uint16_t ZC80;
  uint32_t Spt;
  uint32_t Heads;
  uint8_t NumberOfDisks;
  uint8_t DeviceType[8];
  uint8_t DevicePos[8];
  char DeviceName[8][31];
  uint32_t DeviceCyl[8];
  // 64 bits: a VEXA 350 disk of 2^32 blocks has 2097152 cylinders of 2048
  // blocks, whose product does not fit 32 bits.
  uint64_t DeviceBlocks[8];
};

inline constexpr int kMaxControllers = 6;

extern ControllerInfo Controllers[kMaxControllers];
extern uint16_t NumberOfControllers;

// ---- mailbox channel and adapter interrupts --------------------------------
// Statuses of commands that the channel ends itself, because it refuses to
// send them or the adapter did not answer in time (no adapter status exists
// then). Like every non-zero status they mean failure.
inline constexpr unsigned char kStatusOutOfUse = 0xFB;        // the adapter was taken out of use
inline constexpr unsigned char kStatusBadRequest = 0xFC;      // no such adapter or target
inline constexpr unsigned char kStatusMailBoxRefused = 0xFD;  // semaphore never granted
inline constexpr unsigned char kStatusNotPickedUp = 0xFE;     // command never picked up
inline constexpr unsigned char kStatusNoCompletion = 0xFF;    // no completion interrupt

extern std::atomic<uint8_t> cmd_complete;
extern std::atomic<uint8_t> pass_thru_status;
extern uint16_t GlobalSlot;
extern uint16_t V350Base;
extern uint8_t CDB[20];
extern uint8_t (&TempBufferOf56BytesForPassThru)[56];  // in the data segment

void RaiseLint(unsigned int ZC80);
int LockMailBox(unsigned int ZC80);
void ReleaseMailBox(unsigned int ZC80);
// The control byte as read once the adapter has picked the command up (bit 7
// clear), or -1 when it did not within its time.
int WaitCommandPick(unsigned int ZC80);
void outportw(unsigned int port, unsigned int data);
unsigned long ktop(const void* str);
// The completion status; 1 when the adapter refused the request at pick-up;
// one of the kStatus values above when the adapter did not answer in time.
unsigned char PollPassThru(unsigned char CtlrNo, unsigned char SCSIID, unsigned char DataDirection,
                           unsigned char CDBLength, unsigned char* CDBptr,
                           unsigned long PhysicalAddressforDataXfer, unsigned long count);

// unit ISR: adapter completion handlers
void SetISRVEXA480(unsigned char irq, unsigned char mask);
void SetISRVEXA350(unsigned char irq, unsigned char mask);
void RestoreISR(unsigned char irq);
void v480_isr();
void v350_isr();

// ---- discovery and host mode ---------------------------------------------------
int GetControllersInfo();
int IsVEXA480(unsigned int mb_slot);
int IsVEXA350(unsigned int mb_slot);
void TellMeOS(unsigned int ControllerNumber);
// Sends the adapter its mode command and hooks its completion interrupt.
// 1 when the adapter asked for a restart in its answer, else 0.
int SetOS(unsigned int ControllerNumber);
void RestoreOS(unsigned int ControllerNumber);
// 1 once the adapter has been taken out of use: a command of it did not
// complete even within the late limit, so nothing more is sent to it in
// this run.
int AdapterOutOfUse(unsigned int ControllerNumber);
// Waits for a command still running on an adapter, if any (up to the late
// limit), then 1 when the adapter may be given commands, 0 when it is out
// of use. At once when no command is late.
int AdapterAvailable(unsigned int ControllerNumber);

// ---- SCSI disk commands and block I/O ------------------------------------------
int SCSITestUnitReady(unsigned char CtlrNo, unsigned int scsiID);
int DoSCSIInquiryForDisk(unsigned char CtlrNo, unsigned char scsiID);
// The disk's capacity in blocks (READ CAPACITY), 0 when it cannot be measured.
uint64_t ReadDiskBlocks(unsigned char CtlrNo, unsigned char scsiID);
// The capacity in whole cylinders of the adapter's geometry.
unsigned long ReadDiskCapacity(unsigned char CtlrNo, unsigned char scsiID);
// 1 when the disk says in its MODE SENSE header that it is write-protected;
// 0 when it does not, or cannot say (its writes then answer for it).
int DiskWriteProtected(unsigned char CtlrNo, unsigned char scsiID);
char* GetDeviceName(unsigned char* str);
int LocateDisks(unsigned int ControllerNo);
// Both give the completion status: 0 when the block(s) moved; the adapter's
// status or one of the kStatus values above otherwise.
int ReadDisk(unsigned char CtlrNo, unsigned char scsiID, unsigned long lba, unsigned char* xferarea,
             unsigned char count);
int WriteDisk(unsigned char CtlrNo, unsigned char scsiID, unsigned long lba,
              unsigned char* xferarea, unsigned char count);

// Load-time values of the adapter layer's variables.
void controller_reset_state();
