// The system clock as local calendar fields. Tests can fix the moment the
// clock shows, so that screens with the date and time compare exactly.
#pragma once
#include <chrono>
#include <ctime>

namespace plat {

// The current local date and time (tm_year years since 1900, tm_mon 0 to 11,
// tm_wday 0 Sunday), or the fixed moment while one is set.
std::tm clock_local_time();

// How long until the clock's next second begins (1 ms to 1 s), read from the
// same source clock_local_time() reads; a whole second while the clock is
// fixed.
std::chrono::milliseconds clock_until_next_second();

// Every read gives this moment (month 1 to 12, day 1 to 31) until
// clock_unfix(). The weekday is worked out from the date.
void clock_fix(int year, int month, int day, int hour, int minute, int second);
void clock_unfix();

}  // namespace plat
