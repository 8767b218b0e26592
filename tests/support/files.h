// Files the tests read and write whole: images, logs, screen snapshots,
// documents, and a temporary folder to hold them.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace ztest {

// A fresh folder under the system's temporary folder, removed with all its
// contents at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The path of a file in the folder, as the program's arguments take it.
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  // Writes a file in the folder and gives its path.
  std::string write(const std::string& name, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

// A disk image for a test: `path` made (or made again) `bytes` long and
// sparse, with `start` written at its beginning when given. Gives the path;
// throws std::runtime_error when the file cannot be made.
std::string make_image(const std::filesystem::path& path, uint64_t bytes,
                       std::span<const uint8_t> start = {});

// The whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& p);

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace ztest
