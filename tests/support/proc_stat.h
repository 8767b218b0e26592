// What /proc/PID/stat says of a process: its state letter and the
// processor time it has used.
#pragma once
#include <sys/types.h>

#include <optional>

namespace ztest {

struct ProcStat {
  char state = '?';        // 'R' running, 'S' sleeping, 'T' stopped, 'Z' ended, not reaped
  double cpu_seconds = 0;  // user plus system time
};

// Nothing once the process is gone (and reaped).
std::optional<ProcStat> proc_stat(pid_t pid);

// Whether process `pid` has ended and let go of its files (and so of the
// locks on its images): it is gone, or it is a zombie with no thread left
// but its first. The first thread of a process can be a zombie while the
// others are still on their way out, holding the process's files.
bool process_ended(pid_t pid);

// Whether thread `tid` of this process sleeps in a futex wait (a mutex or a
// condition variable): the sign that it has come to a wait it cannot pass.
bool thread_sleeps_in_futex(pid_t tid);

}  // namespace ztest
