/*
 * Drives a private tmux server by running the tmux client once for each request, all through
 * run(), which names the server by its socket. The constructor starts a detached session called
 * "s", and the later commands aim at that name. Reading the screen goes from rows() to text() to
 * the waits, which poll it; a failed capture is counted in failed_captures_ so that a wait can
 * tell it from a blank screen. The destructor notes the pane's processes, kills the server and
 * then waits for them to end.
 */
#include "tmux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "proc_stat.h"
#include "run_process.h"

namespace ztest {
namespace {
std::atomic<int> g_sessions{0};
const std::string kTmux = "/usr/bin/tmux";
}  // namespace

// Inside single quotes sh takes everything literally except the quote itself, which is written by
// closing, adding an escaped quote and opening again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::string Tmux::run(const std::vector<std::string>& args, int* status, std::string* err) const {
  // The empty configuration file keeps the user's own tmux settings from changing what the tests
  // see.
  std::vector<std::string> all{"-S", socket_, "-f", "/dev/null"};
  all.insert(all.end(), args.begin(), args.end());
  ProcessResult r = run_process(
      kTmux, all, {.env = {}, .stdin_path = "/dev/null", .limit = std::chrono::seconds(10)});
  if (status) *status = r.status;
  // One of the two parts is often empty: r.err is what tmux printed, r.error why the run itself
  // did not finish.
  if (err) *err = r.err + r.error;
  return r.out;
}

Tmux::Tmux(int cols, int rows, const std::string& command) {
  socket_ = socket_dir_.file("tmux-" + std::to_string(g_sessions++));
  int status = -1;
  run({"new-session", "-d", "-s", "s", "-x", std::to_string(cols), "-y", std::to_string(rows),
       command},
      &status);
  ok_ = status == 0;
}

namespace {

// The processes below `pid`.
std::vector<int> descendants_of(int pid) {
  // Walks the tree with a list of processes still to be looked at. One that has already gone has
  // no file to read and simply adds no children.
  std::vector<int> out;
  std::vector<int> parents{pid};
  while (!parents.empty()) {
    const int parent = parents.back();
    parents.pop_back();
    std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                     "/children");
    for (int c; in >> c;) {
      out.push_back(c);
      parents.push_back(c);
    }
  }
  return out;
}

// Gone, or a zombie only waiting for its parent to reap it.

}  // namespace

// The pane's processes outlive the server by a moment (the hangup reaches
// them as the server goes): they are waited for, so that a program that
// holds an image has let it go before the next test starts one on it.
Tmux::~Tmux() {
  // The processes must be listed before the server is killed: afterwards tmux can no longer name
  // the pane, and children whose parent has died are no longer found below it.
  const int pane = ok_ ? pane_pid() : 0;
  std::vector<int> processes;
  if (pane > 0) {
    processes = descendants_of(pane);
    processes.insert(processes.begin(), pane);
  }
  run({"kill-server"});
  std::error_code ec;
  std::filesystem::remove(socket_, ec);
  // One deadline serves all the processes together, so a stubborn one uses up the time of those
  // after it and the destructor stays bounded.
  const auto end = std::chrono::steady_clock::now() + kMustCome;
  for (int pid : processes)
    while (!process_ended(pid) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

std::vector<std::string> Tmux::rows(bool with_escapes) const {
  std::vector<std::string> args{"capture-pane", "-p", "-t", "s"};
  if (with_escapes) args.push_back("-e");
  int status = -1;
  std::string err;
  std::stringstream in(run(args, &status, &err));
  if (status != 0) {
    ADD_FAILURE() << "tmux capture-pane failed (status " << status << "): " << err;
    // wait_for compares this count before and after a capture, as the empty result alone would
    // look like a blank screen.
    ++failed_captures_;
    return {};
  }
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::string Tmux::text() const {
  std::string out;
  for (const std::string& r : rows()) out += r + "\n";
  return out;
}

void Tmux::send_keys(const std::vector<std::string>& keys) const {
  std::vector<std::string> args{"send-keys", "-t", "s"};
  args.insert(args.end(), keys.begin(), keys.end());
  run(args);
}

void Tmux::send_split(const std::string& first_hex, std::chrono::milliseconds gap,
                      const std::string& rest) const {
  char seconds[32];
  // The delay is given in seconds, so a gap of 50 ms is written as 0.050.
  std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(gap.count()) / 1000.0);
  // One command queue: run-shell -d without a command only waits, and holds
  // the commands after it meanwhile.
  run({"send-keys", "-t", "s", "-H", first_hex, ";", "run-shell", "-d", seconds, ";", "send-keys",
       "-t", "s", "-l", rest});
}

void Tmux::resize(int cols, int rows) const {
  run({"resize-window", "-t", "s", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

void Tmux::kill_pane() const { run({"kill-pane", "-t", "s"}); }

std::string Tmux::pane_format(const std::string& format) const {
  std::string out = run({"display-message", "-p", "-t", "s", format});
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

int Tmux::input_unread() const {
  // O_NOCTTY keeps the pane's terminal from becoming the controlling terminal of the test program.
  const int fd = ::open(pane_format("#{pane_tty}").c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  int n = -1;
  if (::ioctl(fd, FIONREAD, &n) != 0) n = -1;
  ::close(fd);
  return n;
}

int Tmux::pane_pid() const {
  std::string out = run({"display-message", "-p", "-t", "s", "#{pane_pid}"});
  // Output without a number gives 0, which the destructor takes as no pane to wait for.
  return std::atoi(out.c_str());
}

bool Tmux::wait_for(const std::function<bool(const std::string&)>& done,
                    std::chrono::milliseconds limit) const {
  auto end = std::chrono::steady_clock::now() + limit;
  // Only captures that fail during this wait end it; earlier failures are already in the count.
  const int failed = failed_captures_;
  for (;;) {
    const std::string shown = text();
    if (failed_captures_ != failed) return false;  // no screen to wait on
    if (done(shown)) return true;
    // The limit is checked after the screen, so even a limit of 0 gets one look, and text that
    // appears during the last pause is still seen.
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool Tmux::wait_for_text(const std::string& needle, std::chrono::milliseconds limit) const {
  return wait_for([&](const std::string& t) { return t.find(needle) != std::string::npos; }, limit);
}

}  // namespace ztest
