/*
 * Plays a parsed script as a key source. reach_key moves step_ past Screen and Wait steps until it
 * stands on a key code; key_waiting only reports that code, while read_key also consumes it.
 */
#include "platform/script_keys.h"

#include <thread>

#include "platform/process.h"

namespace plat {

ScriptKeySource::ScriptKeySource(std::vector<ScriptStep> steps, SnapshotAction snapshot)
    : steps_(std::move(steps)), snapshot_(std::move(snapshot)) {}

bool ScriptKeySource::reach_key(std::chrono::milliseconds max_wait) {
  // One call waits at most max_wait in all, however many Wait steps it
  // passes, so that the program's polling loop runs between them.
  const auto give_up = Clock::now() + max_wait;
  for (;;) {
    if (waiting_) {
      if (Clock::now() < wait_end_) {
        // The Wait outlasts this call: with 200 ms left and max_wait at 50, it sleeps 50 ms and
        // answers false. step_ stays on the Wait, and the next call continues towards the same
        // wait_end_.
        if (wait_end_ > give_up) {
          std::this_thread::sleep_until(give_up);
          return false;
        }
        std::this_thread::sleep_until(wait_end_);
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
        // A Key step without codes is skipped, so true guarantees that codes[code_] exists.
        if (code_ < s.codes.size()) return true;
        code_ = 0;
        ++step_;
        break;
    }
  }
}

bool ScriptKeySource::key_waiting(std::chrono::milliseconds max_wait) {
  return reach_key(max_wait);
}

int ScriptKeySource::read_key() {
  while (!reach_key(std::chrono::milliseconds(50))) {
  }
  int code = steps_[step_].codes[code_++];
  // Up has the codes 0 and 0x48 and takes two reads; the step advances only after the second.
  if (code_ >= steps_[step_].codes.size()) {
    code_ = 0;
    ++step_;
  }
  return code;
}

}  // namespace plat
