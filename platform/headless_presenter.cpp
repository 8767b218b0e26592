/*
 * Counts each offer to show the screen and, separately, those finding new video content.
 */
#include "platform/headless_presenter.h"

#include "platform/video.h"

namespace plat {

void HeadlessPresenter::present() {
  ++presents_;
  uint64_t g = video_generation();
  if (g != shown_generation_) {
    shown_generation_ = g;
    ++updates_;
  }
}

}  // namespace plat
