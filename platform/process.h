// How a run of the program ends. end_program() unwinds the program's flow to
// the platform's entry (the process's main or a test harness), which restores
// the terminal and returns the status. Program code never catches it.
#pragma once

namespace plat {

struct ProgramEnd {
  int status;
};

[[noreturn]] void end_program(int status);

// The REBOOT notice is up: take no further input. In a terminal the
// machine's restart key (Ctrl+C) ends the run with status 2; headless, a
// snapshot is written and the run ends with status 2 at once.
[[noreturn]] void wait_for_restart();

// The action behind wait_for_restart(), installed by the entry point.
using RestartWaiter = void (*)();
void set_restart_waiter(RestartWaiter waiter);

// Block writes to disk images are never torn by a termination signal: the
// machine's disk code holds a WriteGuard around each write and each flush
// to stable storage, and the process ends only between guarded writes.
class WriteGuard {
 public:
  WriteGuard();  // waits while writes are held
  ~WriteGuard();
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;
};

// Waits until no guarded write is in progress and keeps new ones from
// starting until resume_writes(). The signal handling calls it before it
// ends the process.
void hold_writes();
void resume_writes();

// A write past the process's file-size limit (RLIMIT_FSIZE, `ulimit -f`)
// fails with EFBIG and is reported as any failed write, rather than ending
// the process without a word (SIGXFSZ's default action). The entry point
// calls it first; children of the run inherit it.
void ignore_file_size_signal();

// Exit statuses of the process.
inline constexpr int kStatusNormal = 0;
inline constexpr int kStatusUsage = 1;
inline constexpr int kStatusReboot = 2;
inline constexpr int kStatusKeysExhausted = 3;
// A write to a disk failed in the run (the disk, or the undo journal that
// must hold its old contents first, could not be written); said on
// standard error.
inline constexpr int kStatusWriteFailed = 4;

}  // namespace plat
