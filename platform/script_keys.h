// The keyboard of a headless run: keys come from a parsed key script.
// Screen steps write a snapshot when the program next asks for a key; Wait
// steps hold the keys back for about 200 ms while the program keeps polling
// (so its clock and busy indicator move). When the program asks for a key
// and the script has none left, a last snapshot is written and the run ends
// with status 3.
#pragma once
#include <chrono>
#include <functional>
#include <vector>

#include "platform/key_script.h"
#include "platform/keyboard.h"

namespace plat {

inline constexpr std::chrono::milliseconds kScriptWait{200};

class ScriptKeySource : public KeySource {
 public:
  using SnapshotAction = std::function<void()>;
  ScriptKeySource(std::vector<ScriptStep> steps, SnapshotAction snapshot);

  bool key_waiting(std::chrono::milliseconds max_wait) override;
  int read_key() override;

 private:
  using Clock = std::chrono::steady_clock;
  // Runs the Screen and Wait steps in front of the next key. False while a
  // Wait is still running; ends the run when the script is used up.
  bool reach_key(std::chrono::milliseconds max_wait);

  std::vector<ScriptStep> steps_;
  size_t step_ = 0;  // next step
  size_t code_ = 0;  // next code within a Key step
  SnapshotAction snapshot_;
  bool waiting_ = false;  // a Wait step is running until wait_end_
  Clock::time_point wait_end_{};
};

}  // namespace plat
