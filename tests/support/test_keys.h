// The keyboard of in-process tests: a queue of codes the test fills, which
// tells the test when the program is waiting for a key with nothing queued.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>

#include "platform/keyboard.h"

namespace ztest {

class TestKeySource : public plat::KeySource {
 public:
  bool key_waiting(std::chrono::milliseconds max_wait) override;
  int read_key() override;

  void push(std::span<const uint8_t> codes);
  size_t queued() const;
  // True once the program asks for a key while the queue is empty; false
  // after `timeout` or once the run has ended.
  bool wait_until_waiting(std::chrono::milliseconds timeout);
  // From now on every ask ends the run with `status` (the harness ends runs
  // this way).
  void close(int status);
  // The run has ended: wake whoever waits.
  void run_ended();

 private:
  [[noreturn]] void end_closed(std::unique_lock<std::mutex>& l);

  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<uint8_t> queue_;
  bool idle_ = false;  // the program asked while the queue was empty
  bool closed_ = false;
  int close_status_ = 0;
  bool ended_ = false;
};

}  // namespace ztest
