#include "platform/keyboard.h"

#include <atomic>

#include "platform/clock.h"
#include "platform/presenter.h"
#include "platform/process.h"

namespace plat {
namespace {
std::atomic<KeySource*> g_source{nullptr};
std::atomic<EscapeWait> g_escape_wait{EscapeWait::Short};
// A poll that finds no key waits until just after the clock's next second:
// the loops that poll show the clock between polls, so each second appears
// on time, while an idle program wakes about once a second. The margin
// covers the scheduler's lateness.
constexpr std::chrono::milliseconds kPollMargin{3};
}  // namespace

void set_escape_wait(EscapeWait wait) { g_escape_wait = wait; }
EscapeWait escape_wait() { return g_escape_wait.load(); }

void set_key_source(KeySource* source) { g_source = source; }
KeySource* key_source() { return g_source.load(); }

int kbhit() {
  present();
  KeySource* s = g_source.load();
  if (!s) return 0;
  return s->key_waiting(clock_until_next_second() + kPollMargin) ? 1 : 0;
}

int getch() {
  present();
  KeySource* s = g_source.load();
  if (!s) end_program(kStatusKeysExhausted);  // nothing will ever type here
  return s->read_key() & 0xFF;
}

}  // namespace plat
