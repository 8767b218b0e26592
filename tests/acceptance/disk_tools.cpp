/*
 * Runs disk tools and does raw file access on images, so that tests can judge an image by what
 * sfdisk, fsck.fat, file and mtools report. Tool failures come back as text built from the status
 * and output, while read_bytes and write_bytes throw. check_volume works in turn on the image
 * itself and on a copy of one partition, and it leaves a file in the volume it checks.
 */
#include "acceptance/disk_tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ostream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "support/files.h"
#include "support/run_process.h"

namespace ztest {

namespace {

using ztest::ProcessResult;

ProcessResult tool(const std::vector<std::string>& argv) {
  return ztest::run_process(argv[0], {argv.begin() + 1, argv.end()},
                            {.limit = std::chrono::seconds(120), .merge_output = true});
}

std::string said(const std::string& what, const ProcessResult& r) {
  return what + " (status " + std::to_string(r.status) + "): " + r.error + r.out + "\n";
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const TableEntry& e) {
  return os << "start=" << e.start << ", size=" << e.size << ", type=" << e.type;
}

Table read_table(const std::string& image) {
  Table t;
  ProcessResult r = tool({"sfdisk", "--dump", image});
  t.dump = said("sfdisk --dump", r);
  // A failed run gives no label and no entries; dump then holds the status and the tool's words to
  // explain it.
  if (r.status != 0) return t;
  t.dos_label = r.out.find("label: dos") != std::string::npos;
  // Searched for anywhere in a line, so the device name before the colon is passed over and header
  // lines give no entry. A line with ": start= 63, size= 967617, type=4" becomes {63, 967617,
  // "4"}.
  static const std::regex kEntry(R"(: start=\s*([0-9]+), size=\s*([0-9]+), type=([0-9a-f]+))");
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, kEntry))
      t.entries.push_back({std::stoull(m[1].str()), std::stoull(m[2].str()), m[3].str()});
  }
  return t;
}

std::string read_bytes(const std::string& path, uint64_t offset, uint64_t length) {
  std::string out(length, '\0');
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  const ssize_t n = pread(fd, out.data(), length, static_cast<off_t>(offset));
  // Closed before the length check, as the throw would otherwise leak the descriptor. A range
  // reaching past the end of the file reads short and throws.
  close(fd);
  if (n != static_cast<ssize_t>(length)) throw std::runtime_error("short read of " + path);
  return out;
}

void write_bytes(const std::string& path, uint64_t offset, const std::string& bytes) {
  // Without O_CREAT or O_TRUNC a missing file is an error, and bytes outside the written range
  // stay as they are.
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  const ssize_t n = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  close(fd);
  if (n != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("short write to " + path);
}

std::string pattern(uint32_t seed, size_t count) {
  std::mt19937 random(seed);
  std::string out(count, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

std::string compare_from(const std::string& a, const std::string& b, uint64_t skip) {
  const int fa = open(a.c_str(), O_RDONLY | O_CLOEXEC), fb = open(b.c_str(), O_RDONLY | O_CLOEXEC);
  std::string problem;
  if (fa < 0 || fb < 0) problem = "cannot open " + a + " or " + b;
  std::string ba(1 << 20, '\0'), bb(1 << 20, '\0');
  // Chunks that are holes in both (sparse) files are equal without reading.
  auto hole = [](int fd, uint64_t at, uint64_t length) {
    const off_t data = lseek(fd, static_cast<off_t>(at), SEEK_DATA);
    // ENXIO means no data from here to the end. For 1048576 bytes at 0, next data at 2097152 makes
    // a hole; any other error counts as data, so the chunk is read.
    return data < 0 ? errno == ENXIO : static_cast<uint64_t>(data) >= at + length;
  };
  struct stat sa {
  }, sb{};
  if (problem.empty() && (fstat(fa, &sa) != 0 || fstat(fb, &sb) != 0 || sa.st_size != sb.st_size))
    problem = "the files differ in length";
  for (uint64_t at = skip; problem.empty();) {
    // The length test is needed because SEEK_DATA also fails with ENXIO at the end of the file,
    // and the loop would go on skipping past it. Once at reaches or passes the end, both reads
    // return 0 and the loop stops.
    if (at < static_cast<uint64_t>(sa.st_size) && hole(fa, at, ba.size()) &&
        hole(fb, at, ba.size())) {
      at += ba.size();
      continue;
    }
    const ssize_t na = pread(fa, ba.data(), ba.size(), static_cast<off_t>(at));
    const ssize_t nb = pread(fb, bb.data(), bb.size(), static_cast<off_t>(at));
    if (na < 0 || nb < 0) {
      problem = "read error at byte " + std::to_string(at);
    } else if (na != nb) {
      problem = "the files differ in length";
    } else if (na == 0) {
      break;
    } else if (std::memcmp(ba.data(), bb.data(), static_cast<size_t>(na)) != 0) {
      size_t i = 0;
      while (ba[i] == bb[i]) ++i;
      problem = "the files differ at byte " + std::to_string(at + i);
    }
    at += static_cast<uint64_t>(na > 0 ? na : 0);
  }
  if (fa >= 0) close(fa);
  if (fb >= 0) close(fb);
  return problem;
}

std::string check_volume(const std::string& image, uint64_t start, uint64_t size,
                         const std::string& fat_type, const std::string& work_dir) {
  const std::string copy = work_dir + "/volume.img";
  // The iflag values make skip and count bytes although bs is 1M: a start of 63 skips 32256 bytes.
  // dd truncates its output, so running the same command later replaces the copy.
  const std::vector<std::string> copy_out = {"dd",
                                             "if=" + image,
                                             "of=" + copy,
                                             "bs=1M",
                                             "iflag=skip_bytes,count_bytes",
                                             "status=none",
                                             "conv=sparse",
                                             "skip=" + std::to_string(start * 512),
                                             "count=" + std::to_string(size * 512)};
  const std::string at = image + "@@" + std::to_string(start * 512);
  std::string problems;

  // A failed step that later ones depend on returns at once with what was collected so far; the
  // other checks add to problems and go on.
  ProcessResult r = tool(copy_out);
  if (r.status != 0) return said("dd", r);
  r = tool({"fsck.fat", "-n", copy});
  // The space before the 0 keeps "10 files" from matching. A volume that already holds a file is
  // reported here, so each volume can pass only once.
  if (r.status != 0 || r.out.find(" 0 files, ") == std::string::npos)
    problems += said("fsck.fat -n on the empty volume", r);
  r = tool({"file", "-s", copy});
  if (r.out.find("FAT (" + fat_type + " bit)") == std::string::npos)
    problems += said("file -s (expected FAT (" + fat_type + " bit))", r);

  // A file in with mcopy, out again, the same bytes; fsck.fat agrees.
  const std::string in = work_dir + "/in.bin", back = work_dir + "/back.bin";
  const std::string bytes = pattern(static_cast<uint32_t>(start), 100000);
  {
    const int fd = open(in.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      return problems + "cannot write " + in + "\n";
    close(fd);
  }
  r = tool({"mcopy", "-i", at, in, "::README.TXT"});
  if (r.status != 0) return problems + said("mcopy in", r);
  r = tool({"mdir", "-i", at, "::"});
  if (r.status != 0 || r.out.find("README   TXT") == std::string::npos) problems += said("mdir", r);
  // With -n mcopy overwrites back.bin without asking, as an earlier check in the same work_dir may
  // have left one.
  r = tool({"mcopy", "-n", "-i", at, "::README.TXT", back});
  if (r.status != 0) return problems + said("mcopy out", r);
  if (ztest::read_file(back) != bytes) problems += "the file read back differs\n";
  // mcopy wrote into the image, not into the copy, so the partition is copied again before
  // fsck.fat can see the file.
  r = tool(copy_out);
  if (r.status != 0) return problems + said("dd", r);
  r = tool({"fsck.fat", "-n", copy});
  if (r.status != 0 || r.out.find(" 1 files, ") == std::string::npos)
    problems += said("fsck.fat -n with the file", r);
  return problems;
}

}  // namespace ztest
