#include "image/file_io.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/unique_fd.h"

namespace image {

void sync_folder(const std::string& path) {
  const plat::UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
}

std::string user_folder(const char* xdg_var, const char* fallback, const char* below) {
  const char* xdg = std::getenv(xdg_var);
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/" + below;
  std::string home;
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') {
    home = pw->pw_dir;
  }
  if (home.empty()) return "";
  return home + "/" + fallback + "/" + below;
}

bool make_private_folders(const std::string& path, std::string& error) {
  // Most times the folder is there already: one look instead of a mkdir
  // for every part of the path.
  if (struct stat st{}; ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) == 0) {
      // A folder made here holds the run's journal: its name in its parent
      // must survive a power failure as the journal's own name does.
      sync_folder(path.substr(0, part.find_last_of('/') == 0 ? 1 : part.find_last_of('/')));
    } else if (errno != EEXIST) {
      error = part + ": cannot create the folder: " + std::strerror(errno);
      return false;
    }
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = path + ": not a folder";
    return false;
  }
  return true;
}

bool private_folders_possible(const std::string& path, std::string& error) {
  // The nearest part of the path that exists, and the folder below it that
  // make_private_folders would create first.
  std::string part = path;
  struct stat st {};
  while (::stat(part.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) {
      error = part + ": cannot create the folder: " + std::strerror(errno);
      return false;
    }
    const size_t slash = part.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return true;  // the root is there
    part.resize(slash);
  }
  if (part == path) {
    if (S_ISDIR(st.st_mode)) return true;
    error = path + ": not a folder";
    return false;
  }
  const std::string first = path.substr(0, path.find('/', part.size() + 1));
  const int refused = !S_ISDIR(st.st_mode)                       ? ENOTDIR
                      : ::access(part.c_str(), W_OK | X_OK) != 0 ? errno
                                                                 : 0;
  if (refused == 0) return true;
  error = first + ": cannot create the folder: " + std::strerror(refused);
  return false;
}

}  // namespace image
