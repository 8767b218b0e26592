/*
 * Runs the program on a second thread while the test's thread feeds it keys and reads its screen.
 * start() resets the global layers, installs the key source and the presenter, and only then
 * launches the thread. Keys go in through keys_, and the end of the run comes back through g_ended
 * and g_status under g_run_lock. The destructor closes the keyboard, waits for that end and joins
 * the thread before it takes anything down.
 */
#include "harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "app/app.h"
#include "app/screens.h"
#include "controller/controller.h"
#include "platform/cp437.h"
#include "platform/interrupts.h"
#include "platform/key_script.h"
#include "platform/pic.h"
#include "platform/presenter.h"
#include "platform/process.h"
#include "platform/snapshot.h"
#include "platform/timer.h"
#include "ui/ui.h"

namespace ztest {
namespace {

std::atomic<bool> g_harness_alive{false};

// Run state shared with the program's thread.
std::mutex g_run_lock;
std::condition_variable g_run_cv;
// Both outlive a harness and keep the last run's result until the next start() clears them.
bool g_ended = false;
int g_status = 0;

// Ends a run whose program is still going after the harness asked it to.
constexpr auto kEndTimeout = kMustCome;

}  // namespace

Harness::Harness(HarnessOptions options) : options_(options) {
  // The exchange tests and claims the flag in one step, so two threads cannot both pass. The
  // destructor gives it back as its last act.
  if (g_harness_alive.exchange(true)) {
    std::fputs("ztest::Harness: only one harness may exist at a time\n", stderr);
    std::abort();
  }
}

Harness::~Harness() {
  // Without start() there is no thread to join and no global hook to take out.
  if (started_) {
    keys_.close(kStatusAbandoned);
    if (!wait_for_end(kEndTimeout)) {
      std::fprintf(stderr, "ztest::Harness: the program did not end within %lld s; screen:\n%s",
                   static_cast<long long>(
                       std::chrono::duration_cast<std::chrono::seconds>(kEndTimeout).count()),
                   screen_text().c_str());
      // Joining a program that does not end would hang the tests for good, and destroying a
      // joinable std::thread terminates without a word; the screen is printed first to show where
      // it stopped.
      std::abort();
    }
    thread_.join();
    if (options_.real_timer) plat::timer_stop_thread();
    // The hooks point at members of this object, so they are cleared before it goes, but after the
    // join, when the program's thread can no longer use them.
    plat::set_key_source(nullptr);
    plat::set_presenter(nullptr);
    plat::set_restart_waiter(nullptr);
  }
  machine_.reset();
  g_harness_alive = false;
}

void Harness::own_machine(std::unique_ptr<machine::Machine> m) { machine_ = std::move(m); }

void Harness::start() {
  if (started_) {
    ADD_FAILURE() << "Harness::start called twice";
    return;
  }
  started_ = true;
  {
    // Cleared before the thread exists; later the clearing could wipe out the result of a run that
    // ended quickly.
    std::lock_guard l(g_run_lock);
    g_ended = false;
    g_status = 0;
  }
  plat::video_power_on(options_.mono);
  plat::reset_vectors();
  plat::pic_reset();
  ui_reset_state();
  controller_reset_state();
  app_reset_state();
  plat::set_key_source(&keys_);
  plat::set_presenter(&presenter_);
  // Headless: the REBOOT notice ends the run at once with status 2.
  plat::set_restart_waiter(nullptr);
  if (options_.real_timer) plat::timer_start_thread();
  thread_ = std::thread([this] { run(); });
}

void Harness::run() {
  int status = plat::kStatusNormal;
  // A plain return keeps kStatusNormal, and ProgramEnd brings its own status. An exception of
  // another type would leave the thread's function and terminate the whole test process.
  try {
    zurar_main();
  } catch (const plat::ProgramEnd& e) {
    status = e.status;
  }
  {
    std::lock_guard l(g_run_lock);
    g_ended = true;
    g_status = status;
  }
  g_run_cv.notify_all();
  // Told last, so that a test whose wait for a key is broken off by the end already finds ended()
  // true and status() set.
  keys_.run_ended();
}

void Harness::press(std::initializer_list<int> codes) {
  std::vector<uint8_t> bytes;
  // Only the low byte is kept; an extended key is given as two codes, 0 and then its scan code.
  for (int c : codes) bytes.push_back(static_cast<uint8_t>(c));
  keys_.push(bytes);
}

void Harness::keys(std::string_view script) {
  std::string error;
  auto steps = plat::parse_key_script(script, error);
  if (!steps) {
    ADD_FAILURE() << "bad keys \"" << script << "\": " << error;
    return;
  }
  // The codes are collected first and pushed together, so a script refused halfway queues none of
  // its keys.
  std::vector<uint8_t> bytes;
  for (const plat::ScriptStep& s : *steps) {
    if (s.kind != plat::ScriptStep::Kind::Key) {
      ADD_FAILURE() << "Screen and Wait belong to key scripts; tests read the screen and tick";
      return;
    }
    bytes.insert(bytes.end(), s.codes.begin(), s.codes.end());
  }
  keys_.push(bytes);
}

void Harness::type(std::string_view text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  keys_.push(bytes);
}

bool Harness::wait_until_waiting(std::chrono::milliseconds timeout) {
  return keys_.wait_until_waiting(timeout);
}

bool Harness::wait_for_end(std::chrono::milliseconds timeout) {
  std::unique_lock l(g_run_lock);
  // The predicate also covers a run that ended before this call, whose notification has already
  // passed.
  return g_run_cv.wait_for(l, timeout, [] { return g_ended; });
}

bool Harness::ended() const {
  std::lock_guard l(g_run_lock);
  return g_ended;
}

std::optional<int> Harness::status() const {
  std::lock_guard l(g_run_lock);
  if (!g_ended) return std::nullopt;
  return g_status;
}

void Harness::tick(int count) {
  if (options_.real_timer) {
    ADD_FAILURE() << "manual ticks with the real timer running";
    return;
  }
  for (int i = 0; i < count; ++i) plat::timer_tick();
}

// One byte per column, so an index into the string is a column. In text_at() a glyph can take
// several bytes (the line glyph C4h becomes three), so there it is not.
std::string Harness::row_cp437(int row) const {
  std::string out;
  for (int c = 0; c < plat::kCols; ++c) out += static_cast<char>(plat::video_peek(row, c).ch);
  return out;
}

std::string Harness::row_text(int row) const { return text_at(row, 0, plat::kCols); }

std::string Harness::text_at(int row, int col, int length) const {
  std::string out;
  for (int c = col; c < col + length; ++c)
    plat::append_utf8(out, plat::cp437_to_unicode(plat::video_peek(row, c).ch));
  return out;
}

uint8_t Harness::char_at(int row, int col) const { return plat::video_peek(row, col).ch; }
uint8_t Harness::attr_at(int row, int col) const { return plat::video_peek(row, col).attr; }

int Harness::cursor_row() const {
  int r, c;
  plat::video_get_cursor(&r, &c);
  return r;
}

int Harness::cursor_col() const {
  int r, c;
  plat::video_get_cursor(&r, &c);
  return c;
}

bool Harness::cursor_visible() const { return plat::video_cursor_visible(); }

std::string Harness::snapshot() const { return plat::format_snapshot(plat::video_snapshot()); }

std::string Harness::screen_text() const {
  std::string out;
  for (int r = 0; r < plat::kRows; ++r) out += row_text(r) + "\n";
  return out;
}

}  // namespace ztest
