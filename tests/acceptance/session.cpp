/*
 * Drives the real binary in two ways over a test's own data folder: to completion with scripted
 * keys and a screen file, or live in a tmux terminal. For a live session the constructor starts a
 * shell script that runs the program and then prints EXIT= with its status, which exit_status()
 * later finds on the screen. The other checks wait on that same terminal until their condition
 * holds or the limit passes.
 */
#include "acceptance/session.h"

#include <regex>

#include "support/paths.h"

namespace ztest {

using ztest::shell_quote;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

HeadlessRun run_headless(const DataHome& home, const std::string& script,
                         const std::vector<std::string>& options) {
  const std::string keys = home.write("keys.txt", script);
  const std::string screen = home.file("screen.txt");
  std::vector<std::string> args = options;
  args.insert(args.end(), {"--keys", keys, "--screen", screen});
  ztest::ProcessResult r =
      ztest::run_process(ZURAR_BINARY, args,
                         {.env = {"XDG_DATA_HOME=" + home.path(), "LC_ALL=C.UTF-8"},
                          .limit = std::chrono::seconds(120)});
  // A run that hit the limit reports -1 in place of its status; the screen file is read either
  // way.
  return {r.timed_out ? -1 : r.status, r.err, ztest::read_file(screen)};
}

namespace {

// The program, then its status and whether the terminal's settings (all of
// `stty -g`) are as before, then an interactive shell. The shell catches Ctrl+C so
// that it goes on after the program; the program starts with the default
// action for it.
std::string command(const DataHome& home, const std::vector<std::string>& options) {
  std::string program = shell_quote(ZURAR_BINARY);
  for (const std::string& o : options) program += " " + shell_quote(o);
  // `echo EXIT=$?` has to follow the program directly, since any command between them would
  // overwrite $?. Each option is quoted for this script, and the whole script is quoted again for
  // the outer `sh -c`.
  const std::string script =
      "trap : INT; before=$(stty -g); " + program +
      "; echo EXIT=$?; if [ \"$(stty -g)\" = \"$before\" ]; then echo TTY=restored; else echo "
      "TTY=changed; fi; trap - INT; PS1='$ ' exec sh -i";
  return "LC_ALL=C.UTF-8 XDG_DATA_HOME=" + shell_quote(home.path()) + " sh -c " +
         shell_quote(script);
}

}  // namespace

Session::Session(const DataHome& home, std::vector<std::string> options, int cols, int rows)
    : tmux_(cols, rows, command(home, options)), top_(rows < 25 ? 1 : 0) {}

std::vector<std::string> Session::rows(bool with_escapes) const {
  std::vector<std::string> r = tmux_.rows(with_escapes);
  r.insert(r.begin(), top_, "");
  return r;
}

bool Session::shows(const std::string& text, std::chrono::milliseconds limit) const {
  return tmux_.wait_for_text(text, limit);
}

bool Session::hides(const std::string& text, std::chrono::milliseconds limit) const {
  // This also holds at once when the text has not appeared yet, so a test that means "gone" first
  // waits for it with shows().
  return tmux_.wait_for([&](const std::string& s) { return s.find(text) == std::string::npos; },
                        limit);
}

bool Session::row_shows(int row, const std::string& text, std::chrono::milliseconds limit) const {
  return tmux_.wait_for(
      [&](const std::string&) {
        // Uses rows() and not the text passed in, so that `row` counts the line a 24-row terminal
        // leaves out.
        auto r = rows();
        return static_cast<int>(r.size()) > row && r[row].find(text) != std::string::npos;
      },
      limit);
}

std::optional<int> Session::exit_status(std::chrono::milliseconds limit) const {
  static const std::regex kStatus("EXIT=([0-9]+)");
  std::smatch m;
  std::string text;
  if (!tmux_.wait_for(
          [&](const std::string& s) {
            // The match keeps iterators into the string it searched, so the text is copied to a
            // variable that outlives the callback: m[1] is read after the wait.
            text = s;
            return std::regex_search(text, m, kStatus);
          },
          limit))
    return std::nullopt;
  return std::stoi(m[1].str());
}

}  // namespace ztest
