#include "platform/terminal_keys.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

namespace plat {
namespace {

// Whatever one read takes from the terminal at a time; a paste is read in
// several.
constexpr size_t kReadChunk = 256;

}  // namespace

EscapeWaits escape_waits_from(const char* escdelay) {
  EscapeWaits w;
  if (!escdelay || !*escdelay) return w;
  char* end = nullptr;
  errno = 0;
  long ms = std::strtol(escdelay, &end, 10);
  if (*end != '\0' || errno != 0 || ms < 0 || ms > 60000) return w;
  w.short_wait = w.sure_wait = std::chrono::milliseconds(ms);
  return w;
}

TerminalKeys::TerminalKeys(TerminalPresenter& terminal)
    : terminal_(terminal),
      waits_(escape_waits_from(std::getenv("ESCDELAY"))),
      decoder_(terminal.utf8()) {}

std::chrono::milliseconds TerminalKeys::wait() const {
  return escape_wait() == EscapeWait::Sure ? waits_.sure_wait : waits_.short_wait;
}

bool TerminalKeys::take_input(std::optional<Clock::time_point>& decide) {
  return terminal_.with_input([&](uint64_t flushes) {
    if (flushes != flushes_seen_) {
      // The terminal's input was thrown away: so is what was held of it.
      flushes_seen_ = flushes;
      decoder_.clear();
    }
    for (;;) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
      uint8_t bytes[kReadChunk];
      ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) gone_ = true;
      if (n <= 0) break;
      const Clock::time_point now = Clock::now();
      for (ssize_t i = 0; i < n; ++i) decoder_.feed(bytes[i], now);
      if (static_cast<size_t>(n) < sizeof bytes) break;
    }
    decide = decoder_.decode(Clock::now(), wait(), pending_);
  });
}

bool TerminalKeys::key_waiting(std::chrono::milliseconds max_wait) {
  const Clock::time_point deadline = Clock::now() + max_wait;
  for (;;) {
    if (!pending_.empty()) return true;
    std::optional<Clock::time_point> decide;
    const bool usable = take_input(decide);
    if (!pending_.empty()) return true;
    Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    if (!usable) {
      // Too small all along, or the terminal is given back: no key now.
      if (!terminal_.wait_usable(
              std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now))) {
        std::this_thread::sleep_until(deadline);
        return false;
      }
      continue;
    }
    const Clock::time_point until = decide && *decide < deadline ? *decide : deadline;
    if (gone_) {
      // The terminal is gone: nobody can type any more. The kernel tells
      // only a session's leader so; a program started by a script sees it
      // here and ends as the hangup signal ends it (the signal watcher
      // holds block writes and gives the terminal back). Until then the
      // wait is slept out.
      if (!hangup_sent_) {
        hangup_sent_ = true;
        ::kill(::getpid(), SIGHUP);
      }
      std::this_thread::sleep_until(until);
      continue;
    }
    // Rounded up: waking before the time would only poll again.
    // (A time already past polls without waiting: a negative timeout
    // would wait for ever.)
    const auto left = std::max(std::chrono::milliseconds(0),
                               std::chrono::ceil<std::chrono::milliseconds>(until - now));
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) > 0 && !(p.revents & POLLIN) &&
        (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
      gone_ = true;
  }
}

int TerminalKeys::read_key() {
  while (!key_waiting(std::chrono::milliseconds(1000))) {
  }
  // An extended key takes two calls: the first returns 0, the second the scan code still queued.
  int code = pending_.front();
  pending_.pop_front();
  return code;
}

}  // namespace plat
