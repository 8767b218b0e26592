/*
 * Starts QEMU on a disk image with its monitor on a Unix socket, then samples the text screen by
 * having the monitor dump video memory. One deadline, fixed before QEMU starts, bounds connecting,
 * waiting for prompts and sampling. The dialogue is strictly ask and answer: the greeting is read
 * up to its prompt before the first command goes out, and an answer is read up to the next prompt
 * before it is parsed. The parsed screen is searched for the awaited texts, and the last one read
 * is what the caller gets.
 */
#include "boot/qemu_screen.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "support/files.h"
#include "support/paths.h"
#include "support/run_process.h"

namespace ztest {
namespace {

using Clock = std::chrono::steady_clock;

// Owns one descriptor, with -1 for none. Copying is deleted because two owners would close the
// same number twice, the second time perhaps hitting a descriptor opened in between.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Reads from the monitor until its prompt ends the output or `deadline`
// passes. Gives false on a timeout or a closed connection.
bool read_to_prompt(int fd, Clock::time_point deadline, std::string* out) {
  out->clear();
  static const std::string kPrompt = "(qemu) ";
  char buf[8192];
  // The prompt counts only at the very end of what has come so far, so an answer split over
  // several reads is joined, and one cut at "(qem" keeps the loop waiting.
  while (out->size() < kPrompt.size() ||
         out->compare(out->size() - kPrompt.size(), kPrompt.size(), kPrompt) != 0) {
    // Worked out anew on each pass, so that interrupted polls and small reads do not stretch the
    // wait past the deadline.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    out->append(buf, static_cast<size_t>(n));
  }
  return true;
}

bool write_all(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    // The socket may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a vanished
    // QEMU an error here instead of a SIGPIPE that would end the test program.
    const ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The monitor's answer to "xp /2000hx 0xb8000": lines "ADDRESS: 0xWWWW ...",
// each word a cell with the character in its low byte.
std::string screen_text(const std::string& answer) {
  static const std::regex kLine("^[0-9a-f]+:((?: 0x[0-9a-f]{4})+)\\s*$");
  std::string cells;
  std::istringstream lines(answer);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, kLine)) continue;
    std::istringstream words(m[1].str());
    std::string w;
    while (words >> w) {
      // The high byte is the colour attribute and is dropped: 0x0741 gives 0x41, 'A'.
      const unsigned ch = std::strtoul(w.c_str(), nullptr, 16) & 0xFF;
      cells.push_back(ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : ' ');
    }
  }
  // 25 rows of 80 cells. Another count means the answer was no full dump, which boot_until reports
  // on seeing the empty string.
  if (cells.size() != 2000) return {};
  std::string screen;
  for (int row = 0; row < 25; ++row) {
    screen.append(cells, static_cast<size_t>(row) * 80, 80);
    screen.push_back('\n');
  }
  return screen;
}

}  // namespace

std::vector<uint8_t> marker_sector(const std::filesystem::path& dir) {
  const auto bin = dir / "marker.bin";
  const ztest::ProcessResult nasm = ztest::run_process(
      "nasm",
      {"-f", "bin", "-o", bin.string(), std::string(ZURAR_SOURCE_DIR) + "/tests/boot/marker.asm"},
      {.limit = std::chrono::seconds(30), .merge_output = true});
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value. After a failure the caller still gets 512 bytes, so it has to check HasFailure().
  EXPECT_EQ(nasm.status, 0) << nasm.error << nasm.out;
  std::vector<uint8_t> sector(512);
  std::ifstream in(bin, std::ios::binary);
  in.read(reinterpret_cast<char*>(sector.data()), 512);
  EXPECT_EQ(in.gcount(), 512) << "the test boot sector did not assemble";
  return sector;
}

BootResult boot_until(const std::filesystem::path& image, uint32_t cylinders,
                      const std::vector<std::string>& texts, std::chrono::milliseconds limit,
                      const std::string& format) {
  BootResult result;
  const auto deadline = Clock::now() + limit;
  ztest::TempDir dir;
  const std::filesystem::path socket_path = dir.path() / "monitor";
  const std::filesystem::path log = dir.path() / "qemu.log";

  // With snapshot=on the guest's writes go to a temporary file, so the image stays as the test
  // made it.
  const std::vector<std::string> argv = {
      "qemu-system-i386",
      "-display",
      "none",
      "-nic",
      "none",
      "-nodefaults",
      "-vga",
      "std",
      "-m",
      "16",
      "-no-reboot",
      "-drive",
      "file=" + image.string() + ",format=" + format + ",if=none,id=d0,snapshot=on",
      "-device",
      "ide-hd,drive=d0,cyls=" + std::to_string(cylinders) + ",heads=15,secs=63",
      "-monitor",
      "unix:" + socket_path.string() + ",server,nowait"};
  // Declared after `dir`, so it is destroyed first: QEMU is gone before the folder with its socket
  // and log.
  ztest::ChildProcess qemu;
  if (!qemu.start(argv, log, &result.error)) return result;

  auto failed = [&](const std::string& why) {
    result.error = why + "\nQEMU output:\n" + ztest::read_file(log);
    return result;
  };

  // Connect to the monitor once QEMU has made its socket.
  Fd sock;
  for (;;) {
    if (!qemu.running()) return failed("QEMU ended before its monitor could be reached");
    if (Clock::now() >= deadline) return failed("QEMU's monitor did not come up in time");
    // Each try gets a new socket, because the state of one whose connect failed is unspecified;
    // reset closes the old one.
    sock.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
    if (connect(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::string answer;
  if (!read_to_prompt(sock.get(), deadline, &answer))
    return failed("no prompt from QEMU's monitor");

  for (;;) {
    if (!write_all(sock.get(), "xp /2000hx 0xb8000\n") ||
        !read_to_prompt(sock.get(), deadline, &answer)) {
      if (result.ok) break;  // the limit passed while reading; keep the last screen
      return failed("QEMU's monitor stopped answering");
    }
    std::string screen = screen_text(answer);
    if (screen.empty()) return failed("unexpected monitor answer:\n" + answer);
    // One readable screen is enough for ok. A boot that shows none of the texts returns ok with
    // `found` false, and the caller judges the screen.
    result.ok = true;
    result.screen = std::move(screen);
    for (const std::string& t : texts) {
      if (result.screen.find(t) != std::string::npos) result.found = true;
    }
    if (result.found || Clock::now() + std::chrono::milliseconds(200) >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return result;  // QEMU is killed here
}

}  // namespace ztest
