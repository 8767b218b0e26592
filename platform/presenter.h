// Shows the video grid somewhere: a terminal, or nowhere (headless). The
// platform calls present() at the few moments the screen may be shown: when
// the program asks for a key, and after a timer handler has drawn.
#pragma once

namespace plat {

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Shows the cells that changed since the last call.
  virtual void present() = 0;
};

// Installs the presenter (not owned); nullptr shows nothing.
void set_presenter(Presenter* presenter);
// Asks the installed presenter to show what changed. Safe from any thread.
void present();

}  // namespace plat
