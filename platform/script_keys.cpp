#include "platform/script_keys.h"

#include <thread>

#include "platform/process.h"

namespace plat {

ScriptKeySource::ScriptKeySource(std::vector<ScriptStep> steps, SnapshotAction snapshot)
    : steps_(std::move(steps)), snapshot_(std::move(snapshot)) {}

bool ScriptKeySource::reach_key(std::chrono::milliseconds max_wait) {
  for (;;) {
    if (waiting_) {
      auto now = Clock::now();
      if (now < wait_end_) {
        auto left = wait_end_ - now;
        if (left > max_wait) {
          std::this_thread::sleep_for(max_wait);
          return false;
        }
        std::this_thread::sleep_for(left);
      }
      waiting_ = false;
      ++step_;
      continue;
    }
    if (step_ >= steps_.size()) {
      if (snapshot_) snapshot_();
      end_program(kStatusKeysExhausted);
    }
    const ScriptStep& s = steps_[step_];
    switch (s.kind) {
      case ScriptStep::Kind::Screen:
        if (snapshot_) snapshot_();
        ++step_;
        break;
      case ScriptStep::Kind::Wait:
        waiting_ = true;
        wait_end_ = Clock::now() + kScriptWait;
        break;
      case ScriptStep::Kind::Key:
        if (code_ < s.codes.size()) return true;
        code_ = 0;
        ++step_;
        break;
    }
  }
}

bool ScriptKeySource::key_waiting(std::chrono::milliseconds max_wait) { return reach_key(max_wait); }

int ScriptKeySource::read_key() {
  while (!reach_key(std::chrono::milliseconds(50))) {
  }
  int code = steps_[step_].codes[code_++];
  if (code_ >= steps_[step_].codes.size()) {
    code_ = 0;
    ++step_;
  }
  return code;
}

}  // namespace plat
