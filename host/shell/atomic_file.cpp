/*
 * Replaces a file's contents by writing a hidden temporary file in the same folder, flushing it
 * and renaming it over the target, so readers see either the old file or the new one. On any
 * failure the temporary file is removed and the error comes back as text naming the file and the
 * system error.
 */
#include "shell/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillon::shell {
namespace {

std::string failure(std::string_view what, const std::filesystem::path& target, int error) {
  return std::string(what) + " " + target.filename().string() + ": " + std::strerror(error);
}

mode_t new_file_mode() {
  const mode_t mask = ::umask(0);  // the only way to read it; put back at once
  ::umask(mask);
  // Gives new files what open() would: 0666 minus the umask, e.g. 0644 under umask 022.
  return 0666 & ~mask;
}

}  // namespace

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  // Keeping the temporary file beside the target keeps the final rename within one file system;
  // mkostemp fills in the X's in place.
  std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(failure("cannot write", target, errno));

  auto abandon = [&](std::string_view what, int error) {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(failure(what, target, error));
  };
  struct stat existing {};
  // An existing target keeps its permission bits; a target that cannot be stat'ed counts as new.
  const mode_t mode = ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : new_file_mode();
  if (::fchmod(fd, mode) != 0) return abandon("cannot write", errno);
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // Interrupted writes retry, and short writes continue from done.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return abandon("cannot write", errno);
    done += static_cast<std::size_t>(n);
  }
  // Space the file system only finds short of at flush time surfaces here.
  if (::fsync(fd) != 0) return abandon("cannot write", errno);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return std::unexpected(failure("cannot write", target, error));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return std::unexpected(failure("cannot replace", target, error));
  }
  return {};
}

}  // namespace quillon::shell
