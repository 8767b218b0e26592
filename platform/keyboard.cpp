#include "platform/keyboard.h"

#include <atomic>

#include "platform/presenter.h"
#include "platform/process.h"

namespace plat {
namespace {
std::atomic<KeySource*> g_source{nullptr};
constexpr std::chrono::milliseconds kPollWait{20};
}  // namespace

void set_key_source(KeySource* source) { g_source = source; }
KeySource* key_source() { return g_source.load(); }

int kbhit() {
  present();
  KeySource* s = g_source.load();
  if (!s) return 0;
  return s->key_waiting(kPollWait) ? 1 : 0;
}

int getch() {
  present();
  KeySource* s = g_source.load();
  if (!s) end_program(3);  // nothing will ever type here
  return s->read_key() & 0xFF;
}

}  // namespace plat
