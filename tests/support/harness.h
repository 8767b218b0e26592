// In-process runs of the whole program for tests. A Harness resets every
// layer to its load-time state, runs zurar_main() on a thread of its own
// with a test keyboard and the headless presenter, and lets the test feed
// keys, wait until the program waits for a key, tick the timer and read the
// screen. The test builds whatever machine it needs before start() and
// keeps it alive until the harness is gone (or hands it to own_machine()).
//
//   Harness h;
//   h.start();
//   ASSERT_TRUE(h.wait_until_waiting());
//   h.keys("Down Enter \"1023\" Esc");
//   ASSERT_TRUE(h.wait_until_waiting());
//   EXPECT_EQ(h.row_text(24).substr(0, 9), "         ");
//
// Only one Harness may exist at a time: the program's state is global.
#pragma once
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "machine/machine.h"
#include "platform/headless_presenter.h"
#include "platform/video.h"
#include "test_keys.h"
#include "wait_until.h"

namespace ztest {

using namespace std::chrono_literals;

struct HarnessOptions {
  bool mono = false;        // a monochrome display (video mode 7)
  bool real_timer = false;  // the ~18.2 Hz tick thread instead of tick()
};

// Status of a run that the harness ended because it was still running when
// the harness went away.
inline constexpr int kStatusAbandoned = -1;

class Harness {
 public:
  explicit Harness(HarnessOptions options = {});
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Keeps the machine alive until the run has ended and the harness is gone.
  void own_machine(std::unique_ptr<machine::Machine> m);

  // Resets every layer and starts the program. Once per harness.
  void start();

  // ---- keys ----
  // Codes as the program reads them (27 for Esc, 0 then 0x3B for F1, ...).
  void press(std::initializer_list<int> codes);
  // Key names and quoted texts as in a key script: "Down Enter \"y\"".
  void keys(std::string_view script);
  // Text typed character by character.
  void type(std::string_view text);
  // Waits (at most `timeout`) until the program asks for a key and none is
  // queued. False on timeout or when the run has ended.
  bool wait_until_waiting(std::chrono::milliseconds timeout = kMustCome);
  size_t keys_queued() const { return keys_.queued(); }

  // ---- the run ----
  bool wait_for_end(std::chrono::milliseconds timeout = kMustCome);
  bool ended() const;
  // The exit status once the run has ended: what plat::end_program() was
  // given, or 0 when zurar_main() returned.
  std::optional<int> status() const;

  // ---- timer ----
  // Manual ticks (when real_timer is off): each delivers vector 1Ch if a
  // handler is installed.
  void tick(int count = 1);

  // ---- screen ----
  std::string row_text(int row) const;                      // 80 glyphs as UTF-8
  std::string row_cp437(int row) const;                     // 80 code page 437 bytes
  std::string text_at(int row, int col, int length) const;  // UTF-8
  uint8_t char_at(int row, int col) const;
  uint8_t attr_at(int row, int col) const;
  int cursor_row() const;
  int cursor_col() const;
  bool cursor_visible() const;
  std::string snapshot() const;     // the --screen format
  std::string screen_text() const;  // 25 UTF-8 rows, for failure messages

  const plat::HeadlessPresenter& presenter() const { return presenter_; }

 private:
  void run();

  HarnessOptions options_;
  TestKeySource keys_;
  plat::HeadlessPresenter presenter_;
  std::unique_ptr<machine::Machine> machine_;
  std::thread thread_;
  bool started_ = false;
};

}  // namespace ztest
