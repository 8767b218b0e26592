/*
 * Reads the system clock unless a moment has been fixed, in which case the readers answer from
 * that instead. The fixed moment is one optional value shared by all threads, so each access to it
 * holds the lock.
 */
#include "platform/clock.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>

namespace plat {
namespace {

std::mutex g_lock;
std::optional<std::tm> g_fixed;

}  // namespace

std::tm clock_local_time() {
  {
    std::lock_guard l(g_lock);
    if (g_fixed) return *g_fixed;
  }
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm t{};
  if (!localtime_r(&now, &t)) gmtime_r(&now, &t);
  return t;
}

void clock_fix(int year, int month, int day, int hour, int minute, int second) {
  using namespace std::chrono;
  const year_month_day date{std::chrono::year{year},
                            std::chrono::month{static_cast<unsigned>(month)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_wday = static_cast<int>(weekday{sys_days{date}}.c_encoding());
  // Days since 1 January, counted from 0: 1 March 2024 gives 31 + 29 = 60.
  t.tm_yday = static_cast<int>(
      (sys_days{date} - sys_days{year_month_day{date.year(), January, 1d}}).count());
  t.tm_isdst = -1;
  std::lock_guard l(g_lock);
  g_fixed = t;
}

void clock_unfix() {
  std::lock_guard l(g_lock);
  g_fixed.reset();
}

std::chrono::milliseconds clock_until_next_second() {
  using namespace std::chrono;
  {
    std::lock_guard l(g_lock);
    if (g_fixed) return seconds(1);
  }
  const auto into =
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()) % seconds(1);
  // At 250 ms into a second this gives 750 ms; exactly on a boundary it gives the full 1000 ms,
  // never zero.
  return std::max(milliseconds(1), milliseconds(seconds(1)) - into);
}

}  // namespace plat
