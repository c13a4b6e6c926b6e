#include "store/data_dir.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace quillon::store {

std::expected<std::filesystem::path, std::string> default_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG path is invalid by the base-directory rules and is ignored.
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg) / kAppFolder;
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    if (const passwd* user = getpwuid(getuid()); user && user->pw_dir) home = user->pw_dir;
  }
  if (!home || !*home) return std::unexpected("cannot find the home folder (HOME is not set)");
  return std::filesystem::path(home) / ".local" / "share" / kAppFolder;
}

std::expected<void, std::string> prepare_data_dir(const std::filesystem::path& dir) {
  const std::string shown = dir.string();
  std::error_code ec;
  if (dir.has_parent_path()) {
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec) return std::unexpected("cannot create the data folder " + shown + ": " + ec.message());
  }
  // Only the user may look inside: the workspace holds credentials.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected("cannot create the data folder " + shown + ": " + std::strerror(errno));
  }
  struct stat status {};
  if (::stat(dir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return std::unexpected("the data folder " + shown + " is not a folder");
  }
  // A folder made earlier, by hand or by an older version, is tightened the same way.
  if ((status.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
    return std::unexpected("cannot restrict the data folder " + shown + " to its owner: " + std::strerror(errno));
  }
  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    return std::unexpected("the data folder " + shown + " is not writable: " + std::strerror(errno));
  }
  return {};
}

std::expected<void, std::string> lock_data_dir(const std::filesystem::path& dir) {
  const auto file = dir / "workspace.lock";
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("cannot open " + file.string() + ": " + std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
      return std::unexpected("the data folder " + dir.string() + " is in use by another service");
    return std::unexpected("cannot lock " + file.string() + ": " + std::strerror(error));
  }
  return {};  // the descriptor stays open, and the lock held, for the process's life
}

}  // namespace quillon::store
