/*
 * Hands key codes from a test to the program through a queue under one mutex, with one condition
 * variable that both sides wait on. Asking while the queue is empty raises idle_ and wakes the
 * test, push lowers it, and after close the next ask ends the program.
 */
#include "test_keys.h"

#include "platform/process.h"

namespace ztest {

void TestKeySource::end_closed(std::unique_lock<std::mutex>& l) {
  int status = close_status_;
  // Released before the program ends, so that code run on the way out can take the mutex again.
  l.unlock();
  plat::end_program(status);
}

bool TestKeySource::key_waiting(std::chrono::milliseconds max_wait) {
  std::unique_lock l(m_);
  if (closed_) end_closed(l);
  if (!queue_.empty()) return true;
  idle_ = true;
  cv_.notify_all();
  cv_.wait_for(l, max_wait, [&] { return !queue_.empty() || closed_; });
  // close can end the wait too, and it wins over codes still queued.
  if (closed_) end_closed(l);
  return !queue_.empty();
}

int TestKeySource::read_key() {
  std::unique_lock l(m_);
  if (closed_) end_closed(l);
  if (queue_.empty()) {
    idle_ = true;
    cv_.notify_all();
    cv_.wait(l, [&] { return !queue_.empty() || closed_; });
    if (closed_) end_closed(l);
  }
  int code = queue_.front();
  queue_.pop_front();
  return code;
}

void TestKeySource::push(std::span<const uint8_t> codes) {
  std::lock_guard l(m_);
  queue_.insert(queue_.end(), codes.begin(), codes.end());
  // Lowered together with the insertion, so wait_until_waiting cannot succeed on an ask made
  // before these codes: the program has to empty the queue and ask again.
  idle_ = false;
  cv_.notify_all();
}

size_t TestKeySource::queued() const {
  std::lock_guard l(m_);
  return queue_.size();
}

bool TestKeySource::wait_until_waiting(std::chrono::milliseconds timeout) {
  std::unique_lock l(m_);
  cv_.wait_for(l, timeout, [&] { return (idle_ && queue_.empty()) || ended_; });
  return idle_ && queue_.empty() && !ended_;
}

void TestKeySource::close(int status) {
  std::lock_guard l(m_);
  closed_ = true;
  close_status_ = status;
  cv_.notify_all();
}

void TestKeySource::run_ended() {
  std::lock_guard l(m_);
  ended_ = true;
  cv_.notify_all();
}

}  // namespace ztest
