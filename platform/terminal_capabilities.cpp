// The terminal check before start: kept apart from the presenter because
// <term.h> defines macros (lines, columns, ...) that clash with ordinary
// names.
#include <cstdlib>
#include <string>

#include "platform/terminal_presenter.h"  // before <term.h> and its macros

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace plat {

bool terminal_can_show_screen(std::string& error) {
  const char* term = std::getenv("TERM");
  std::string name = term ? term : "";
  // setupterm refuses a hardcopy type as well as an unknown one; its status
  // (1 for a hardcopy entry, 0 or -1 for none) tells them apart.
  int status = 0;
  bool known = !name.empty() && setupterm(name.c_str(), STDOUT_FILENO, &status) == OK;
  if (!known && status != 1) {
    error = "the terminal type " +
            (name.empty() ? std::string("(TERM is not set)") : "\"" + name + "\"") +
            " is unknown; set TERM to the terminal's type (xterm-256color, screen, linux, ...)";
    return false;
  }
  bool refused = !known;
  if (known) {
    const char* cup = tigetstr("cup");
    bool addressable = cup != nullptr && cup != reinterpret_cast<const char*>(-1);
    refused = !addressable || tigetflag("hc") > 0 || tigetflag("gn") > 0;
    del_curterm(cur_term);
  }
  if (refused) {
    error =
        "the terminal type \"" + name +
        "\" cannot move the cursor, which a full-screen program needs; set TERM to the terminal's "
        "type (xterm-256color, screen, linux, ...)";
    return false;
  }
  return true;
}

}  // namespace plat
