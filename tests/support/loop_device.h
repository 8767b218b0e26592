// A loop device over a file (losetup), detached when it goes. Making one
// needs root and a free loop device; where either is missing, ok() is false
// and why() says what losetup said.
#pragma once
#include <unistd.h>

#include <string>
#include <vector>

#include "support/run_process.h"

namespace ztest {

class LoopDevice {
 public:
  enum class Access { read_write, read_only };
  explicit LoopDevice(const std::string& file, Access access = Access::read_write) {
    std::vector<std::string> args{"--find", "--show", file};
    if (access == Access::read_only) args.insert(args.begin(), "--read-only");
    ProcessResult r = run_process("losetup", args);
    path_ = r.out;
    while (!path_.empty() && path_.back() == '\n') path_.pop_back();
    why_ = r.status == -1 ? r.error : r.err;
    if (!ok() && ::geteuid() != 0) why_ = "not root: " + why_;
  }
  ~LoopDevice() {
    if (ok()) run_process("losetup", {"--detach", path_});
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  bool ok() const { return path_.rfind("/dev/loop", 0) == 0; }
  const std::string& path() const { return path_; }
  const std::string& why() const { return why_; }

 private:
  std::string path_;
  std::string why_;
};

}  // namespace ztest
