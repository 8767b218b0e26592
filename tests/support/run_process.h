// Runs the zurar binary (or another program) as a child process with
// arguments, optional environment additions and standard input from a file,
// and collects its exit status and both outputs. Every run is bounded.
#pragma once
#include <chrono>
#include <string>
#include <vector>

namespace ztest {

struct ProcessResult {
  int status = -1;  // exit status; 128 + n when ended by signal n
  bool timed_out = false;
  std::string out, err;
};

struct ProcessOptions {
  std::vector<std::string> env{};  // NAME=VALUE added to the environment
  std::string stdin_path = "/dev/null";
  std::chrono::seconds limit{60};
};

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

// A fresh temporary folder, removed with everything in it when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes a file in the folder and gives its path.
  std::string write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

std::string read_file(const std::string& path);

}  // namespace ztest
