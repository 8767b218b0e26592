// The adapters' completion interrupt: the two family handlers, their
// installation at the adapter's interrupt line and their removal.
//
// Lines 8 to 15 come through the second interrupt controller (vectors 0x70
// to 0x77, mask register 0xA1, end of interrupt to both controllers). Lines
// 0 to 7 come through the first one (vectors 8 to 15, mask register 0x21,
// end of interrupt to it alone). No line above 15 exists on the PC: such a
// line is not hooked, and commands on that adapter end by their time limit.
#include "controller/channel.h"
#include "controller/controller.h"
#include "controller/state.h"
#include "platform/interrupts.h"
#include "platform/pic.h"
#include "platform/ports.h"

// The vector replaced by the installation in force, and the line it serves.
static plat::InterruptHandler SavedAdapterVector;
static uint8_t AdapterLine;
static uint8_t AdapterHooked;

static int LineVector(unsigned int line) {
  if (line > 15) return -1;
  return line < 8 ? plat::kPic1VectorBase + line : plat::kPic2VectorBase + (line - 8);
}

static void SendEndOfInterrupt() {
  if (AdapterLine >= 8) plat::outportb(plat::kPic2Command, plat::kPicEndOfInterrupt);
  plat::outportb(plat::kPic1Command, plat::kPicEndOfInterrupt);
}

void v480_isr() {
  // The status goes in before the flag: the main flow reads it as soon as
  // it sees the flag.
  pass_thru_status = plat::inportb(static_cast<uint16_t>(GlobalSlot + kMailBoxStatus));
  cmd_complete = 1;
  plat::outportb(static_cast<uint16_t>(GlobalSlot + kRegAcknowledge), kAckCompletion);
  SendEndOfInterrupt();
}

void v350_isr() {
  pass_thru_status = plat::inportb(static_cast<uint16_t>(GlobalSlot + kMailBoxStatus));
  cmd_complete = 1;
  plat::outportb(V350Base, kAckCompletion);
  SendEndOfInterrupt();
}

static void InstallAdapterHandler(unsigned char irq, unsigned char mask,
                                  plat::InterruptHandler handler) {
  int vector = LineVector(irq);
  if (vector < 0) return;
  // Only one adapter is hooked at a time; a second installation first puts
  // back what the first one replaced, so the saved vector stays the original.
  if (AdapterHooked) RestoreISR(AdapterLine);
  uint16_t mask_port = irq < 8 ? plat::kPic1Data : plat::kPic2Data;
  plat::outportb(mask_port, plat::inportb(mask_port) & mask);
  plat::disable();
  SavedAdapterVector = plat::get_vector(static_cast<uint8_t>(vector));
  plat::set_vector(static_cast<uint8_t>(vector), handler);
  AdapterLine = irq;
  AdapterHooked = 1;
  plat::enable();
}

void SetISRVEXA480(unsigned char irq, unsigned char mask) {
  InstallAdapterHandler(irq, mask, v480_isr);
}

void SetISRVEXA350(unsigned char irq, unsigned char mask) {
  InstallAdapterHandler(irq, mask, v350_isr);
}

void RestoreISR(unsigned char irq) {
  // The saved vector goes back where it was taken from, whatever line the
  // caller names; without an installation in force there is nothing to undo.
  (void)irq;
  if (!AdapterHooked) return;
  plat::disable();
  plat::set_vector(static_cast<uint8_t>(LineVector(AdapterLine)), SavedAdapterVector);
  SavedAdapterVector = nullptr;
  AdapterHooked = 0;
  plat::enable();
}

void adapter_isr_reset_state() {
  SavedAdapterVector = nullptr;
  AdapterLine = 0;
  AdapterHooked = 0;
}
