// The presenter of headless runs and tests: shows nothing. It counts the
// moments the platform offered to show the screen and how many of them had
// changes to show, so tests can see when the screen would be drawn.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/presenter.h"

namespace plat {

class HeadlessPresenter : public Presenter {
 public:
  void present() override;
  unsigned long presents() const { return presents_.load(); }
  unsigned long updates() const { return updates_.load(); }

 private:
  std::atomic<unsigned long> presents_{0};
  std::atomic<unsigned long> updates_{0};
  uint64_t shown_generation_ = ~uint64_t{0};  // under the platform's present lock
};

}  // namespace plat
