// Console input as the program sees it (DOS int 21h functions 0Bh and 07h):
// one code per read, no echo. An ordinary key is its character code (Esc 27,
// Enter 13, Backspace 8); an extended key is 0 followed by its scan code.
#pragma once
#include <chrono>
#include <cstdint>

namespace plat {

// PC scan codes of the extended keys the program uses.
namespace scan {
inline constexpr uint8_t F1 = 0x3B, F2 = 0x3C, F3 = 0x3D, F4 = 0x3E, F5 = 0x3F, F6 = 0x40,
                         F7 = 0x41, F8 = 0x42, F9 = 0x43, F10 = 0x44;
inline constexpr uint8_t Home = 0x47, Up = 0x48, PgUp = 0x49, Left = 0x4B, Right = 0x4D, End = 0x4F,
                         Down = 0x50, PgDn = 0x51, Ins = 0x52, Del = 0x53;
}  // namespace scan

// Where keys come from: the terminal, a key script, or a test.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // True when a code is waiting; may wait up to max_wait for one, never spins.
  virtual bool key_waiting(std::chrono::milliseconds max_wait) = 0;
  // Blocks until a code is available and returns it (0 to 255).
  virtual int read_key() = 0;
};

// How long an ESC byte from a terminal waits for the rest of an escape
// sequence before it is the Esc key: short in general, and sure where Esc
// writes a disk (the partition list), so that a sequence cut by a slow
// link is not taken for it. Key scripts and tests have no such wait.
enum class EscapeWait { Short, Sure };
void set_escape_wait(EscapeWait wait);
EscapeWait escape_wait();

// Installs the key source (not owned; it must outlive its use).
void set_key_source(KeySource* source);
KeySource* key_source();

// int 21h, 0Bh: non-zero when a key is waiting. Shows pending screen changes
// first and, while no key comes, waits until just after the clock's next
// second before it answers no, so polling loops idle and a clock drawn
// between polls changes on time.
int kbhit();
// int 21h, 07h: shows pending screen changes, then blocks for one code.
int getch();

}  // namespace plat
