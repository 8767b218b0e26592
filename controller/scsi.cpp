// The SCSI commands that find, name and measure the disks on an adapter:
// TEST UNIT READY, INQUIRY, READ CAPACITY (10) and MODE SENSE (6) through
// the pass-through request, and the disk scan over targets 0 to 6.
#include <cstring>

#include "controller/channel.h"
#include "controller/controller.h"

int SCSITestUnitReady(unsigned char CtlrNo, unsigned int scsiID) {
  std::memset(CDB, 0, 6);
  CDB[0] = kScsiTestUnitReady;
  return PollPassThru(CtlrNo, static_cast<unsigned char>(scsiID > 0xFF ? 0xFF : scsiID), 0, 6, CDB,
                      0, 0);
}

int DoSCSIInquiryForDisk(unsigned char CtlrNo, unsigned char scsiID) {
  std::memset(CDB + 1, 0, 5);
  CDB[0] = kScsiInquiry;
  CDB[4] = kInquiryLength;
  unsigned char status =
      PollPassThru(CtlrNo, scsiID, 1, 6, CDB, ktop(TempBufferOf56BytesForPassThru), kInquiryLength);
  if (status != 0) return -1;
  return TempBufferOf56BytesForPassThru[0];
}

uint64_t ReadDiskBlocks(unsigned char CtlrNo, unsigned char scsiID) {
  CDB[0] = kScsiReadCapacity;
  std::memset(CDB + 1, 0, 9);
  unsigned char status =
      PollPassThru(CtlrNo, scsiID, 1, 10, CDB, ktop(TempBufferOf56BytesForPassThru), 8);
  // A disk that cannot be measured has no capacity: what an earlier command
  // left in the buffer must not pass for its size.
  if (status != 0) return 0;
  const uint8_t* b = TempBufferOf56BytesForPassThru;
  uint32_t last = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  // Counted in 64 bits: a last address of 0xFFFFFFFF is 2^32 blocks.
  return uint64_t{last} + 1;
}

unsigned long ReadDiskCapacity(unsigned char CtlrNo, unsigned char scsiID) {
  const uint64_t blocks = ReadDiskBlocks(CtlrNo, scsiID);
  uint64_t per_cylinder = uint64_t{Controllers[CtlrNo].Spt} * Controllers[CtlrNo].Heads;
  if (per_cylinder == 0) return 0;
  return static_cast<unsigned long>(blocks / per_cylinder);
}

int DiskWriteProtected(unsigned char CtlrNo, unsigned char scsiID) {
  std::memset(CDB, 0, 6);
  CDB[0] = kScsiModeSense;
  CDB[4] = kModeHeaderLength;
  TempBufferOf56BytesForPassThru[2] = 0;  // a short answer must not pass for a protected disk
  unsigned char status = PollPassThru(CtlrNo, scsiID, 1, 6, CDB,
                                      ktop(TempBufferOf56BytesForPassThru), kModeHeaderLength);
  if (status != 0) return 0;
  return (TempBufferOf56BytesForPassThru[2] & kModeWriteProtected) != 0;
}

char* GetDeviceName(unsigned char* str) {
  // The first two words of the vendor and product fields (bytes 8 onwards of
  // the INQUIRY data), each followed by one blank.
  static char name[31];
  auto is_word = [](unsigned char b) { return b > 0x20 && b < 0x80; };
  size_t len = 0;
  auto put = [&](char ch) {
    if (len < sizeof name - 1) name[len++] = ch;
  };
  unsigned int i = 8;
  for (int words = 0; i < 56 && words < 2; words++) {
    while (i < 56 && !is_word(str[i])) i++;
    while (i < 56 && is_word(str[i])) put(static_cast<char>(str[i++]));
    put(' ');
  }
  name[len] = '\0';
  return name;
}

int LocateDisks(unsigned int ControllerNo) {
  if (ControllerNo >= NumberOfControllers) return 0;
  ControllerInfo& c = Controllers[ControllerNo];
  unsigned char ctlr = static_cast<unsigned char>(ControllerNo);
  c.NumberOfDisks = 0;
  unsigned int k = 0;
  for (unsigned char t = 0; t <= 6; t++) {
    c.DeviceType[t] = kTargetNone;
    if (SCSITestUnitReady(ctlr, t) != 0) continue;
    if (DoSCSIInquiryForDisk(ctlr, t) != kTargetDisk) continue;
    c.NumberOfDisks++;
    c.DeviceType[t] = kTargetDisk;
    c.DevicePos[k] = t;
    std::strncpy(c.DeviceName[t], GetDeviceName(TempBufferOf56BytesForPassThru),
                 sizeof c.DeviceName[t] - 1);
    c.DeviceName[t][sizeof c.DeviceName[t] - 1] = '\0';
    k++;
  }
  return 0;
}
