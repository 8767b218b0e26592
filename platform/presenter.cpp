/*
 * Calls the installed presenter under the lock that also guards its replacement, so set_presenter
 * returns only after a running present() has ended.
 */
#include "platform/presenter.h"

#include <atomic>
#include <mutex>

namespace plat {
namespace {
std::atomic<Presenter*> g_presenter{nullptr};
std::mutex g_present_lock;
}  // namespace

void set_presenter(Presenter* presenter) {
  std::lock_guard g(g_present_lock);
  g_presenter = presenter;
}

void present() {
  std::lock_guard g(g_present_lock);
  if (Presenter* p = g_presenter.load()) p->present();
}

}  // namespace plat
