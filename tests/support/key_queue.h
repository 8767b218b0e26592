// A scripted keyboard for tests: keys are queued in the PC convention (an
// extended key as 0 then its scan code) and read in order. Probes queued
// between keys run when the program reaches them, so a test can look at
// the screen while the program waits for its next key. When the queue is
// empty the run ends as a key script that ran out does (plat::ProgramEnd
// with status 3), so a program that asks for more keys than the test gave
// never hangs.
#pragma once
#include <chrono>
#include <deque>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/keyboard.h"
#include "platform/process.h"

namespace ztest {

class KeyQueue : public plat::KeySource {
 public:
  KeyQueue() { plat::set_key_source(this); }
  ~KeyQueue() override { plat::set_key_source(nullptr); }
  KeyQueue(const KeyQueue&) = delete;
  KeyQueue& operator=(const KeyQueue&) = delete;

  KeyQueue& key(int code) {
    items_.push_back({code, {}});
    return *this;
  }
  KeyQueue& ext(int scan) { return key(0).key(scan); }
  KeyQueue& text(std::string_view s) {
    for (char c : s) key(static_cast<unsigned char>(c));
    return *this;
  }
  KeyQueue& probe(std::function<void()> f) {
    items_.push_back({-1, std::move(f)});
    return *this;
  }

  // Codes not read yet (probes not counted).
  int left() const {
    int n = 0;
    for (const auto& i : items_) n += i.code >= 0;
    return n;
  }
  int polls() const { return polls_; }

  // Always "yes": an empty queue ends the run at the next read.
  bool key_waiting(std::chrono::milliseconds) override {
    ++polls_;
    run_probes();
    return true;
  }
  int read_key() override {
    run_probes();
    if (items_.empty()) plat::end_program(3);
    const int code = items_.front().code;
    items_.pop_front();
    return code;
  }

 private:
  struct Item {
    int code;  // -1: a probe
    std::function<void()> probe;
  };
  void run_probes() {
    while (!items_.empty() && items_.front().code < 0) {
      auto f = std::move(items_.front().probe);
      items_.pop_front();
      f();
    }
  }
  std::deque<Item> items_;
  int polls_ = 0;
};

}  // namespace ztest
