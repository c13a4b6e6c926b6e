/*
 * Keeps large bodies as separate files in one folder. write creates each file under a fresh random
 * UUID name with exclusive, no-follow creation and returns the name. open and read accept only
 * names of that shape and only plain files, giving a StoredFile that reads by offset through
 * pread. remove and remove_all_but delete under the exclusive side of removing_, whose shared side
 * readers hold through reading().
 */
#include "store/body_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

#include "store/store.hpp"

namespace quillon::store {

namespace {

constexpr std::string_view kSuffix = ".body";

// Only names we made are opened, whatever a row says: a UUID and the suffix.
bool is_ours(std::string_view name) {
  // Exactly 36 characters of digits, lowercase a to f or '-', then ".body"; such a name can hold
  // no '/' or "..", so it always stays inside the folder.
  if (name.size() != 36 + kSuffix.size() || !name.ends_with(kSuffix)) return false;
  return std::all_of(name.begin(), name.begin() + 36,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-'; });
}

}  // namespace

bool BodyFiles::prepare() const {
  std::error_code error;
  std::filesystem::create_directory(folder_, error);
  // chmod runs even when the folder already existed, so an existing folder is also set to 0700;
  // either failure returns false.
  return !error && ::chmod(folder_.c_str(), 0700) == 0;
}

std::string BodyFiles::write(std::string_view text) const {
  std::string name = random_uuid() + std::string(kSuffix);
  const auto path = folder_ / name;
  // A link planted under the new name is refused, not followed.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error(std::string("cannot write a history body: ") + std::strerror(errno));
  std::size_t done = 0;
  // Loops over partial writes and retries EINTR. An error or zero-byte write removes the
  // half-written file, with errno saved before close and unlink can change it.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int saved = errno;
      ::close(fd);
      ::unlink(path.c_str());
      throw std::runtime_error(std::string("cannot write a history body: ") + std::strerror(saved));
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return name;
}

StoredFile::~StoredFile() { ::close(fd_); }

std::size_t StoredFile::read_at(std::uint64_t offset, char* into, std::size_t count) const {
  std::size_t done = 0;
  while (done < count) {
    // Stops at end of file or on an error, returning the count read so far, which may be short of
    // count.
    const ssize_t n = ::pread(fd_, into + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::string StoredFile::read_all() const {
  // size_ is the size fstat gave at open; the text is cut to what was actually read.
  std::string text(static_cast<std::size_t>(size_), '\0');
  text.resize(read_at(0, text.data(), text.size()));
  return text;
}

StoredFilePtr BodyFiles::open(const std::string& name) const {
  if (!is_ours(name)) return nullptr;
  // Only a plain file of our own: a link named like one is not followed to
  // what it points at, and a pipe is never waited on.
  const int fd = ::open((folder_ / name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  // The StoredFile owns fd and closes it in its destructor.
  return std::make_shared<const StoredFile>(fd, static_cast<std::uint64_t>(info.st_size));
}

std::optional<std::string> BodyFiles::read(const std::string& name) const {
  auto file = open(name);
  if (!file) return std::nullopt;
  return file->read_all();
}

void BodyFiles::remove(const std::vector<std::string>& names) const {
  std::unique_lock lock(removing_);
  for (const auto& name : names) {
    if (is_ours(name)) ::unlink((folder_ / name).c_str());
  }
}

void BodyFiles::remove_all_but(const std::vector<std::string>& kept) const {
  std::unique_lock lock(removing_);
  const std::unordered_set<std::string> keep(kept.begin(), kept.end());
  std::error_code error;
  // If the folder cannot be listed, error is set, the loop does nothing, and no file is removed.
  for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
    const std::string name = entry.path().filename().string();
    if (is_ours(name) && !keep.contains(name)) ::unlink(entry.path().c_str());
  }
}

}  // namespace quillon::store
