// The clock of the title bar: the date at row 1, column 45 and the time at
// row 1, column 65, read afresh from the platform's clock on every call.
#include <cstdio>

#include "platform/clock.h"
#include "ui/ui.h"

const char* const wdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "Tue  Jan 05, 1993 ": 18 characters.
int DispDate(unsigned char fcolor, unsigned char bcolor) {
  const std::tm t = plat::clock_local_time();
  char text[48];
  std::snprintf(text, sizeof text, "%3s  %3s %02d, %04d ", wdays[(t.tm_wday % 7 + 7) % 7],
                months[(t.tm_mon % 12 + 12) % 12], t.tm_mday, t.tm_year + 1900);
  cputstr(1, 45, text, fcolor | bcolor);
  return 0;
}

// "09:05:07": 8 characters.
int DispTime(unsigned char fcolor, unsigned char bcolor) {
  const std::tm t = plat::clock_local_time();
  char text[40];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  cputstr(1, 65, text, fcolor | bcolor);
  return 0;
}
