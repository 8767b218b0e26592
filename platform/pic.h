// The PC/AT pair of 8259A interrupt controllers behind ports 0x20/0x21
// (first, lines 0 to 7, vectors 8 to 15) and 0xA0/0xA1 (second, lines 8 to
// 15, vectors 0x70 to 0x77, cascaded on line 2). Mask registers, in-service
// tracking and end of interrupt (non-specific and specific), OCW3 register
// reads and the initialisation sequence. Devices raise their line here; an
// unmasked line is delivered through the interrupt gate, by the raising
// thread itself when the gate is open, else by the thread that opens it (see
// interrupts.h). No handler runs while a controller lock is held, nested in
// another handler or inside a port access, so handlers may do port I/O. An
// interrupt whose vector has no handler is ended at once.
#pragma once
#include <cstdint>

namespace plat {

// The controllers' ports as every PC has them (command: ICW1, OCW2, OCW3;
// data: the mask register), the vectors the BIOS sets them to, and OCW2's
// non-specific end of interrupt.
inline constexpr uint16_t kPic1Command = 0x20;
inline constexpr uint16_t kPic1Data = 0x21;
inline constexpr uint16_t kPic2Command = 0xA0;
inline constexpr uint16_t kPic2Data = 0xA1;
inline constexpr uint8_t kPic1VectorBase = 0x08;  // lines 0 to 7
inline constexpr uint8_t kPic2VectorBase = 0x70;  // lines 8 to 15
inline constexpr uint8_t kPicEndOfInterrupt = 0x20;

// Registers the controllers' ports on the port bus (idempotent) and resets
// them to power-on state: every line masked except the cascade line 2.
void pic_reset();

// A device asks for service on `line` (0 to 15). When the line is unmasked
// and not in service and the gate is open, it is delivered before this
// returns (called inside a port access: as the access ends), so the caller
// holds no lock a handler needs; else it is kept pending until it can be.
void pic_raise(int line);

uint8_t pic_mask(int controller);  // 0 first, 1 second; for tests
uint8_t pic_in_service(int controller);
uint8_t pic_pending(int controller);  // interrupt request register

// Vector that `line` is delivered at.
uint8_t pic_vector(int line);

}  // namespace plat
