/*
 * Takes its answers from the text the kernel keeps under /proc. process_ended builds on proc_stat
 * and adds a count of the threads left, while thread_sleeps_in_futex reads the same kind of line
 * for a single thread of the calling process. Nothing is kept between calls.
 */
#include "support/proc_stat.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace ztest {

std::optional<ProcStat> proc_stat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The fields after the command name, which is in parentheses and may
  // hold blanks and parentheses of its own: field 3 (the state) onwards.
  const size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return std::nullopt;
  ProcStat s;
  s.state = line[close + 2];
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Fields 14 and 15 are user and system time in clock ticks: at 100 ticks a second, 150 and 50
  // give 2.0 seconds.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  s.cpu_seconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  return s;
}

bool process_ended(pid_t pid) {
  const std::optional<ProcStat> s = proc_stat(pid);
  if (!s) return true;
  if (s->state != 'Z') return false;
  std::error_code ec;
  int threads = 0;
  // A folder that has gone since the state was read sets ec and leaves the count at 0, which also
  // means ended.
  for (const auto& t :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    (void)t;
    ++threads;
  }
  return threads <= 1;
}

bool thread_sleeps_in_futex(pid_t tid) {
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  std::ifstream stat(task + "/stat"), syscall(task + "/syscall");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'S')
    return false;
  long number = -1;
  // The file begins with a call number only while the thread is blocked; otherwise the extraction
  // fails and the answer is false.
  return static_cast<bool>(syscall >> number) && number == SYS_futex;
}

}  // namespace ztest
