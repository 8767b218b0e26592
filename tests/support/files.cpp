/*
 * Makes the temporary folders and sparse images that tests work on and reads files back as text,
 * throwing when a folder or an image cannot be made.
 */
#include "support/files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ztest {

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "zurar-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in templ itself, so path_ can only be taken
  // afterwards.
  if (mkdtemp(templ.data()) == nullptr) {
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  }
  path_ = templ;
}

TempDir::~TempDir() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string make_image(const std::filesystem::path& path, uint64_t bytes,
                       std::span<const uint8_t> start) {
  const std::string name = path.string();
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("make_image: cannot create " + name);
  // Growing the emptied file leaves a hole that reads as zeros. A `start` longer than `bytes`
  // makes the file longer still.
  bool ok = ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
  if (ok && !start.empty())
    ok = ::pwrite(fd, start.data(), start.size(), 0) == static_cast<ssize_t>(start.size());
  ::close(fd);
  if (!ok) throw std::runtime_error("make_image: cannot write " + name);
  return name;
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
  std::string p = file(name);
  std::ofstream(p, std::ios::binary) << content;
  return p;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace ztest
