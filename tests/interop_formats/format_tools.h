// What the container-format tests share: runs of the program and of QEMU's
// image tools, and looks at what an image holds as raw blocks.
#pragma once
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/paths.h"
#include "support/run_process.h"

namespace ztest::formats {

using namespace std::chrono_literals;

// The walk-through of the README: DOS over cylinders 0 to 1023 of a 1 GiB
// disk, ZIDAZUR over the rest, both formatted; ends at the REBOOT notice.
inline const char kWalkKeys[] =
    "Enter Enter\n"
    "Ins Enter Enter Del Del Del Del \"1023\"\n"
    "Enter Enter\n"
    "Ins \"S\" Enter Enter Enter\n"
    "Esc Enter\n"
    "Enter \"y\" Esc Down Enter \"y\" Esc\n"
    "Esc Esc Esc \"y\"\n";
inline constexpr int kRebootStatus = 2;
inline constexpr int kWriteFailedStatus = 4;
inline constexpr uint64_t kDosFirstBlock = 63;
inline constexpr uint64_t kZidazurFirstBlock = 967680;

// The program, with its undo journals kept in `dir`.
inline ProcessResult zurar(const TempDir& dir, const std::vector<std::string>& args,
                           std::vector<std::string> env = {}) {
  env.push_back("XDG_STATE_HOME=" + dir.file("state"));
  return run_process(kZurarBinary, args, {.env = env, .limit = 120s});
}

inline ProcessResult walk(const TempDir& dir, const std::vector<std::string>& machine) {
  std::vector<std::string> args = {"--keys", dir.write("walk.keys", kWalkKeys)};
  args.insert(args.end(), machine.begin(), machine.end());
  return zurar(dir, args);
}

inline ProcessResult qemu_img(const std::vector<std::string>& args) {
  return run_process("qemu-img", args, {.limit = 60s, .merge_output = true});
}

// qemu-img check: 0 clean; 63 the format has no check (VHD).
inline int qemu_check(const std::string& image) { return qemu_img({"check", "-q", image}).status; }

// The guest blocks of `image` as a raw image file next to it.
inline std::string as_raw(const std::string& image, const std::string& raw) {
  ProcessResult r = qemu_img({"convert", "-O", "raw", image, raw});
  return r.status == 0 ? raw : "";
}

// `n` bytes at `offset` of a file; empty when it holds fewer.
inline std::string bytes_at(const std::string& path, uint64_t offset, size_t n) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::string out(n, '\0');
  in.read(out.data(), static_cast<std::streamsize>(n));
  return in.gcount() == static_cast<std::streamsize>(n) ? out : std::string();
}

inline struct stat stat_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st;
}

}  // namespace ztest::formats
