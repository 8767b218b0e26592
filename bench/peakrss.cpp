// Runs a command and reports its peak memory: the maximum resident set
// size from wait4, in KiB, and its exit status, written to OUT as
// "maxrss_kib N status S". The command keeps the terminal and the
// environment of this process; terminal signals are left to the command.
//
//   zurar_bench_peakrss OUT COMMAND [ARG...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUT COMMAND [ARG...]\n", argv[0]);
    return 1;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("fork");
    return 1;
  }
  if (pid == 0) {
    ::execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    ::_exit(127);
  }
  // Keys such as Ctrl+C reach the whole foreground group: they are the
  // command's, and this process must live to report.
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGQUIT, SIG_IGN);
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid) {
    std::perror("wait4");
    return 1;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::fprintf(out, "maxrss_kib %ld status %d\n", usage.ru_maxrss, code);
  std::fclose(out);
  return code;
}
