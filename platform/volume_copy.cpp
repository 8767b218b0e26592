#include "platform/volume_copy.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "platform/child_process.h"
#include "platform/whole_io.h"

namespace plat {
namespace {

// mcopy takes this many files at once: far below the argument limit.
constexpr size_t kFilesPerCopy = 256;
// mdir's listing of a whole volume: a path a line, for every entry a FAT16
// volume can hold.
constexpr size_t kMaxListingBytes = 256 * 1024 * 1024;

// mtools keeps only seven bits of a date's year, so a host date outside
// 1980 to 2107 would land in another century: it takes the nearest date a
// FAT entry can hold, as the kernel's vfat does.
int64_t fat_date(int64_t date) { return std::clamp(date, kFirstFatDate, kLastFatDate); }

// mtools with nothing of the user's: no configuration file of theirs (a
// home with none, an empty MTOOLSRC), every setting that shapes what is
// written given here, names read as UTF-8 and dates in UTC, so that the
// same folder gives the same bytes on any machine.
std::vector<std::string> mtools_environment(int64_t date) {
  return {
      "PATH=/usr/bin:/bin",
      "HOME=/dev/null",
      "MTOOLSRC=/dev/null",
      "LC_ALL=C.UTF-8",
      "TZ=UTC0",
      "MTOOLS_SKIP_CHECK=1",
      "MTOOLS_LOWER_CASE=0",
      "MTOOLS_NO_VFAT=0",
      "MTOOLS_FAT_COMPATIBILITY=0",
      "MTOOLS_NAME_NUMERIC_TAIL=1",
      "MTOOLS_DOTTED_DIR=0",
      "SOURCE_DATE_EPOCH=" + std::to_string(fat_date(date)),
  };
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

VolumeCopy::VolumeCopy(uint64_t volume_bytes) : bytes_(volume_bytes) {
  fd_ = ::memfd_create("zurar-volume", MFD_CLOEXEC);
  original_fd_ = ::memfd_create("zurar-volume-original", MFD_CLOEXEC);
  ok_ = fd_ >= 0 && original_fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(bytes_)) == 0 &&
        ::ftruncate(original_fd_, static_cast<off_t>(bytes_)) == 0;
}

VolumeCopy::~VolumeCopy() {
  if (fd_ >= 0) ::close(fd_);
  if (original_fd_ >= 0) ::close(original_fd_);
}

bool VolumeCopy::add(uint64_t offset, std::span<const uint8_t> bytes, bool original) {
  if (offset > bytes_ || bytes.size() > bytes_ - offset) ok_ = false;
  if (ok_ && !pwrite_all(fd_, bytes.data(), bytes.size(), offset)) ok_ = false;
  if (ok_ && original && !pwrite_all(original_fd_, bytes.data(), bytes.size(), offset)) ok_ = false;
  return ok_;
}

bool VolumeCopy::read(uint64_t offset, std::span<uint8_t> bytes) const {
  return ok_ && offset <= bytes_ && bytes.size() <= bytes_ - offset &&
         pread_all(fd_, bytes.data(), bytes.size(), offset);
}

bool VolumeCopy::read_original(uint64_t offset, std::span<uint8_t> bytes) const {
  return ok_ && offset <= bytes_ && bytes.size() <= bytes_ - offset &&
         pread_all(original_fd_, bytes.data(), bytes.size(), offset);
}

std::string VolumeCopy::mtools(const std::string& command, std::vector<std::string> args,
                               int64_t date) {
  if (!ok_) return "the volume's copy could not be made in memory";
  const std::string program = find_program(command);
  if (program.empty()) return command + " is not installed (it comes with mtools)";
  ChildRun run;
  run.argv = {program, "-i", "/dev/fd/" + std::to_string(fd_)};
  run.argv.insert(run.argv.end(), std::make_move_iterator(args.begin()),
                  std::make_move_iterator(args.end()));
  run.env = mtools_environment(date);
  run.pass_fd = fd_;
  run.limit = kMtoolsTimeLimit;
  const ChildResult r = run_child(run);
  switch (r.end) {
    case ChildEnd::exited:
      if (r.status == 0) return {};
      return command + " failed" + (r.output.empty() ? "" : ": " + trimmed(r.output));
    case ChildEnd::out_of_time:
      return command + " took more than " + std::to_string(kMtoolsTimeLimit.count()) +
             " s and was stopped";
    case ChildEnd::signalled:
      return command + " was ended by a signal";
    case ChildEnd::not_started:
      break;
  }
  return command + " could not be started";
}

std::string VolumeCopy::set_label(const std::string& label) {
  return mtools("mlabel", {"::" + label}, kFirstFatDate);
}

std::string VolumeCopy::copy_tree(const HostTree& tree) {
  if (std::string why = check_kinds(tree); !why.empty()) return why;
  for (const HostFolder& folder : tree.folders) {
    const std::string target = "::" + folder.volume_path + "/";
    std::vector<std::string> batch;
    // 0: each file keeps its own date (-m); else the date all of the
    // batch's files get, theirs being out of a FAT entry's reach. A new
    // batch starts where that changes, so the files keep their order.
    int64_t batch_date = 0;
    auto flush = [&]() -> std::string {
      if (batch.empty()) return {};
      std::vector<std::string> args = {"-D", "o", "-Q"};
      if (batch_date == 0) args.insert(args.begin(), "-m");
      args.insert(args.end(), batch.begin(), batch.end());
      args.push_back(target);
      batch.clear();
      const int64_t date = batch_date == 0 ? kFirstFatDate : batch_date;
      if (std::string why = mtools("mcopy", args, date); !why.empty())
        return folder.volume_path.empty() ? why : why + " (in " + folder.volume_path + ")";
      return {};
    };
    for (const HostEntry& e : folder.entries) {
      if (!e.folder) {
        const int64_t date = fat_date(e.modified) == e.modified ? 0 : fat_date(e.modified);
        if (date != batch_date)
          if (std::string why = flush(); !why.empty()) return why;
        batch_date = date;
        batch.push_back(e.host_path);
        if (batch.size() == kFilesPerCopy)
          if (std::string why = flush(); !why.empty()) return why;
        continue;
      }
      if (std::string why = flush(); !why.empty()) return why;
      // mmd says nothing of a folder that is there already, and its status
      // does not tell that from a failure: what was made is checked below.
      mtools("mmd", {"-D", "s", target + e.name}, e.modified);
    }
    if (std::string why = flush(); !why.empty()) return why;
  }
  return check_copied(tree);
}

// The volume's paths as mdir lists them ("::/A/B" for a file, "::/A/"
// for a folder), in FAT's upper case; nothing, with why, when it cannot.
std::optional<std::set<std::string>> VolumeCopy::listing(std::string& why) {
  const std::string program = find_program("mdir");
  if (program.empty()) {
    why = "mdir is not installed (it comes with mtools)";
    return std::nullopt;
  }
  ChildRun run;
  run.argv = {program, "-i", "/dev/fd/" + std::to_string(fd_), "-/", "-b", "-a", "::"};
  run.env = mtools_environment(kFirstFatDate);
  run.pass_fd = fd_;
  run.limit = kMtoolsTimeLimit;
  run.max_output = kMaxListingBytes;
  const ChildResult r = run_child(run);
  if (r.end != ChildEnd::exited) {
    why = "mdir could not list the volume";
    return std::nullopt;
  }
  std::set<std::string> listed;
  size_t start = 0;
  while (start < r.output.size()) {
    const size_t end = std::min(r.output.find('\n', start), r.output.size());
    listed.insert(fat_upper(r.output.substr(start, end - start)));
    start = end + 1;
  }
  return listed;
}

namespace {

std::string volume_path(const HostFolder& folder, const HostEntry& e, bool as_folder) {
  return fat_upper("::" + folder.volume_path + "/" + e.name + (as_folder ? "/" : ""));
}

}  // namespace

// A file where the tree has a folder of that name, or the other way round,
// would make mtools fail with no word of which (or copy into the folder):
// said here by its path before anything is copied.
std::string VolumeCopy::check_kinds(const HostTree& tree) {
  if (tree.files == 0 && tree.folders.size() <= 1) return {};
  std::string why;
  const std::optional<std::set<std::string>> listed = listing(why);
  if (!listed) return why;
  for (const HostFolder& folder : tree.folders)
    for (const HostEntry& e : folder.entries)
      if (listed->contains(volume_path(folder, e, !e.folder)))
        return e.host_path + (e.folder ? ": the volume holds a file of that name"
                                       : ": the volume holds a folder of that name");
  return {};
}

// Every file and folder of the tree must be on the volume now, as mdir
// lists it: a name mtools turned down, or a folder it could not make, is
// found here by its path.
std::string VolumeCopy::check_copied(const HostTree& tree) {
  if (tree.files == 0 && tree.folders.size() <= 1) return {};
  std::string why;
  const std::optional<std::set<std::string>> listed = listing(why);
  if (!listed) return why;
  for (const HostFolder& folder : tree.folders)
    for (const HostEntry& e : folder.entries)
      if (!listed->contains(volume_path(folder, e, e.folder)))
        return e.host_path + ": mtools did not copy it";
  return {};
}

}  // namespace plat
