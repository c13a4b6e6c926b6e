#include "shell/update/client.h"

#include "shell/update/minisign.h"

#include "quillon/curl_handles.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillon::shell::update {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxManifestSize = 1 << 20;
constexpr std::size_t kProgressStep = 256 * 1024;

bool valid_header_name(const std::string& s) {
  return !s.empty() &&
         s.find_first_not_of("!#$%&'*+-.^_`|~0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") ==
             std::string::npos;
}

bool valid_header_value(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

// Receives the body; returns false to stop the transfer.
using Sink = std::function<bool(const char* data, std::size_t size)>;

struct Transfer {
  Sink sink;
  bool stopped = false;
};

std::size_t on_body(char* data, std::size_t, std::size_t size, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->sink(data, size)) {
    t->stopped = true;
    return 0;
  }
  return size;
}

// One HTTPS GET: https only (redirects too), certificates and host names
// verified, stalls ended, and the whole call ended after `overall` unless it
// is zero. The error is curl's own text, but for the two time limits.
std::expected<void, std::string> get(const std::string& url, const Headers& headers, const Settings& settings,
                                     std::chrono::seconds overall, Sink sink) {
  if (!url.starts_with("https://")) return std::unexpected("it is not an https URL");
  auto curl = outgoing::https_only_easy(settings.ca_file);
  if (!curl) return std::unexpected(std::move(curl.error()));
  outgoing::Slist list;
  for (const auto& [name, value] : headers) {
    std::string line = name + ": " + value;
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return std::unexpected("out of memory");
    (void)list.release();
    list.reset(grown);
  }
  Transfer transfer{std::move(sink)};
  char error[CURL_ERROR_SIZE] = {};
  outgoing::CheckedOptions set(curl->get());
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 5L);
  set(CURLOPT_FAILONERROR, 1L);
  set(CURLOPT_CONNECTTIMEOUT, 30L);
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.stall_timeout.count()));
  set(CURLOPT_TIMEOUT, static_cast<long>(overall.count()));
  set(CURLOPT_USERAGENT, "quillon-updater");
  set(CURLOPT_HTTPHEADER, list.get());
  set(CURLOPT_WRITEFUNCTION, on_body);
  set(CURLOPT_WRITEDATA, &transfer);
  set(CURLOPT_ERRORBUFFER, error);
  if (const auto& refused = set.refused()) return std::unexpected(*refused);
  CURL* c = curl->get();
  const auto began = std::chrono::steady_clock::now();
  CURLcode code = curl_easy_perform(c);
  if (transfer.stopped) return std::unexpected("stopped");
  if (code == CURLE_OPERATION_TIMEDOUT) {
    // The stall limit cannot end a call before it has run that long.
    const bool whole = overall.count() > 0 &&
                       (overall <= settings.stall_timeout || std::chrono::steady_clock::now() - began >= overall);
    return std::unexpected(whole ? "no answer within " + std::to_string(overall.count()) + " s"
                                 : "nothing arrived for " + std::to_string(settings.stall_timeout.count()) + " s");
  }
  if (code != CURLE_OK) return std::unexpected(error[0] ? std::string(error) : std::string(curl_easy_strerror(code)));
  return {};
}

struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

struct Mapping {
  void* data = MAP_FAILED;
  std::size_t size = 0;
  ~Mapping() {
    if (data != MAP_FAILED) munmap(data, size);
  }
};

std::string install_error(const std::string& why) { return "could not install the update: " + why; }

// libarchive's own texts name the full path, which may lie outside the
// user's home; the reason alone says what failed.
std::string entry_error(archive* a) {
  const int e = archive_errno(a);
  return std::string("an entry cannot be written: ") + (e > 0 ? std::strerror(e) : "the file system refused it");
}

// Unpacks an archive held in memory below `target`; nothing may lead out of it.
std::expected<void, std::string> unpack(const void* data, std::size_t size, const fs::path& target) {
  std::unique_ptr<archive, decltype(&archive_read_free)> in(archive_read_new(), archive_read_free);
  std::unique_ptr<archive, decltype(&archive_write_free)> out(archive_write_disk_new(), archive_write_free);
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  if (archive_read_open_memory(in.get(), data, size) != ARCHIVE_OK) return std::unexpected("the package is no archive");
  archive_entry* entry = nullptr;
  while (true) {
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return std::unexpected("the package archive is damaged");
    const auto type = archive_entry_filetype(entry);
    // Hard links would name a second path; the names below are made absolute.
    if ((type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) || archive_entry_hardlink(entry))
      return std::unexpected("the package holds an entry that is no file, folder or link");
    fs::path name = fs::path(archive_entry_pathname(entry)).lexically_normal();
    if (name.is_absolute() || name.empty() || *name.begin() == "..")
      return std::unexpected("the package holds a path outside its folder");
    archive_entry_set_pathname(entry, (target / name).c_str());
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK) return std::unexpected(entry_error(out.get()));
    const void* block;
    std::size_t length;
    la_int64_t offset;
    while ((r = archive_read_data_block(in.get(), &block, &length, &offset)) == ARCHIVE_OK)
      if (archive_write_data_block(out.get(), block, length, offset) != ARCHIVE_OK)
        return std::unexpected(entry_error(out.get()));
    if (r != ARCHIVE_EOF) return std::unexpected("the package archive is damaged");
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) return std::unexpected(entry_error(out.get()));
  }
  return {};
}

// Exchanges two folders in one step where the file system can; otherwise
// two renames, undone when the second fails.
std::expected<void, std::string> swap_folders(const fs::path& a, const fs::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(std::string(std::strerror(errno)));
  fs::path aside = b.string() + ".old";
  if (::rename(a.c_str(), aside.c_str()) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (::rename(b.c_str(), a.c_str()) != 0) {
    int e = errno;
    ::rename(aside.c_str(), a.c_str());
    return std::unexpected(std::string(std::strerror(e)));
  }
  if (::rename(aside.c_str(), b.c_str()) != 0) return {};  // the old copy stays aside; staging removes it
  return {};
}

// What the running version installed in its folder, relative to it: the
// host and its service, which every package must hold too.
std::vector<fs::path> owned_files(const std::string& executable_name) {
  return {fs::path(executable_name), fs::path("bin") / "Quillon.Api.exe"};
}

// The folder holds the running version's files and nothing else: it is the
// application's alone, so it may be exchanged whole.
bool owned_alone(const fs::path& app_dir, const std::string& executable_name) {
  std::set<fs::path> owned;
  for (const fs::path& file : owned_files(executable_name))
    for (fs::path part = file; !part.empty(); part = part.parent_path()) owned.insert(part);
  std::error_code ec;
  fs::recursive_directory_iterator it(app_dir, ec), end;
  if (ec) return false;
  for (; it != end; it.increment(ec)) {
    if (ec) return false;
    if (!owned.contains(it->path().lexically_relative(app_dir))) return false;
  }
  return !ec;
}

// Moves an unpacked package into a folder the application shares with other
// files: each file of the package takes the place of the file of that name,
// a folder the target lacks moves in whole, and nothing else is touched.
// Each step is noted, so a failure puts back what the earlier ones changed.
class Placement {
 public:
  Placement(fs::path from, fs::path to, fs::path aside)
      : from_(std::move(from)), to_(std::move(to)), aside_(std::move(aside)) {}
  Placement(const Placement&) = delete;
  Placement& operator=(const Placement&) = delete;
  ~Placement() {
    if (!committed_) undo();
  }

  std::expected<void, std::string> place(const fs::path& rel = {}) {
    std::error_code ec;
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(from_ / rel, ec)) names.push_back(entry.path().filename());
    if (ec) return std::unexpected("the unpacked package cannot be read");
    std::sort(names.begin(), names.end());
    for (const fs::path& name : names) {
      const fs::path item = rel / name, source = from_ / item, target = to_ / item;
      struct stat new_entry {
      }, old_entry{};
      if (::lstat(source.c_str(), &new_entry) != 0) return std::unexpected("the unpacked package cannot be read");
      if (::lstat(target.c_str(), &old_entry) != 0) {
        if (errno != ENOENT) return std::unexpected(failed(item, errno));
        if (::rename(source.c_str(), target.c_str()) != 0) return std::unexpected(failed(item, errno));
        steps_.push_back({source, target, {}});
        continue;
      }
      if (S_ISDIR(new_entry.st_mode) != S_ISDIR(old_entry.st_mode))
        return std::unexpected(item.string() + " is in the way of the update");
      if (S_ISDIR(new_entry.st_mode)) {
        if (auto r = place(item); !r) return r;
        continue;
      }
      // The old file is kept aside until the install has succeeded; the new
      // one replaces it in one rename, so the name never goes missing.
      const fs::path old = aside_ / item;
      fs::create_directories(old.parent_path(), ec);
      if (ec) return std::unexpected(failed(item, ec.value()));
      if (::link(target.c_str(), old.c_str()) != 0) {
        // No hard links here: the old file moves aside first.
        if (::rename(target.c_str(), old.c_str()) != 0) return std::unexpected(failed(item, errno));
        if (::rename(source.c_str(), target.c_str()) != 0) {
          const int e = errno;
          ::rename(old.c_str(), target.c_str());
          return std::unexpected(failed(item, e));
        }
      } else if (::rename(source.c_str(), target.c_str()) != 0) {
        return std::unexpected(failed(item, errno));
      }
      steps_.push_back({source, target, old});
    }
    return {};
  }

  void commit() { committed_ = true; }

 private:
  struct Step {
    fs::path source, target, old;  // old: where the replaced file waits; empty when nothing was there
  };

  static std::string failed(const fs::path& item, int error) {
    return item.string() + " cannot be replaced: " + std::strerror(error);
  }

  void undo() {
    for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
      if (step->old.empty())
        ::rename(step->target.c_str(), step->source.c_str());
      else
        ::rename(step->old.c_str(), step->target.c_str());
    }
  }

  fs::path from_, to_, aside_;
  std::vector<Step> steps_;
  bool committed_ = false;
};

// The open folder is still the one at `path` (not removed or replaced).
bool same_file(int fd, const fs::path& path) {
  struct stat open {
  }, named{};
  return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// ".<application folder>-update-", followed by mkdtemp's six characters.
std::string staging_prefix(const fs::path& app_dir) { return "." + app_dir.filename().string() + "-update-"; }

fs::path& relaunch_target() {
  static fs::path target;
  return target;
}

void relaunch_now() {
  const fs::path& target = relaunch_target();
  if (target.empty()) return;
  std::string path = target.string();
  char* argv[] = {path.data(), nullptr};
  ::execv(path.c_str(), argv);
  // The update is installed; without the exec the user starts it.
}

}  // namespace

std::expected<Headers, std::string> parse_headers(const nlohmann::json& value) {
  Headers headers;
  if (value.is_null()) return headers;
  if (!value.is_array()) return std::unexpected("the request headers are not a list");
  for (const auto& pair : value) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      return std::unexpected("a request header is not a name and a value");
    auto name = pair[0].get<std::string>(), text = pair[1].get<std::string>();
    if (!valid_header_name(name) || !valid_header_value(text))
      return std::unexpected("the request header " + (valid_header_name(name) ? name : std::string("name")) +
                             " is not valid");
    headers.emplace_back(std::move(name), std::move(text));
  }
  return headers;
}

std::expected<std::optional<Manifest>, std::string> check(const Settings& settings, const Headers& headers) {
  auto current = parse_version(settings.current_version);
  if (!current) return std::unexpected("the running version is not a semantic version");
  if (!settings.endpoint.starts_with("https://")) return std::unexpected("the update endpoint is not an https URL");
  std::string body;
  auto fetched =
      get(settings.endpoint, headers, settings, settings.check_timeout, [&body](const char* data, std::size_t size) {
        if (body.size() + size > kMaxManifestSize) return false;
        body.append(data, size);
        return true;
      });
  if (!fetched)
    return std::unexpected(fetched.error() == "stopped" ? std::string("the update manifest is larger than 1 MiB")
                                                        : "could not fetch the update manifest: " + fetched.error());
  auto manifest = parse_manifest(body, settings.platform);
  if (!manifest) return std::unexpected(manifest.error());
  if (compare(manifest->version, *current) <= 0) return std::optional<Manifest>{};
  return std::optional<Manifest>{std::move(*manifest)};
}

std::expected<Staging, std::string> Staging::create(const fs::path& app_dir) {
  // Another run may take the new folder for stale between its making and
  // its locking and remove it; then it is made again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::string pattern = (app_dir.parent_path() / staging_prefix(app_dir)).string() + "XXXXXX";
    if (!::mkdtemp(pattern.data())) return std::unexpected(install_error("the application's folder cannot be written"));
    const int lock = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0 && same_file(lock, pattern))
      return Staging(fs::path(pattern), lock);
    if (lock >= 0) ::close(lock);
  }
  return std::unexpected(install_error("the application's folder cannot be written"));
}

void remove_stale_staging(const fs::path& app_dir) {
  const std::string prefix = staging_prefix(app_dir);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(app_dir.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) continue;
    FdCloser folder{::open(entry.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    struct stat st {};
    if (folder.fd < 0 || ::fstat(folder.fd, &st) != 0 || st.st_uid != ::getuid()) continue;
    // Held by a run that installs from it now.
    if (::flock(folder.fd, LOCK_EX | LOCK_NB) != 0) continue;
    // Removed while locked, so no run takes it up meanwhile.
    if (!same_file(folder.fd, entry.path())) continue;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

Staging::Staging(Staging&& other) noexcept
    : dir_(std::exchange(other.dir_, {})), lock_(std::exchange(other.lock_, -1)) {}
Staging& Staging::operator=(Staging&& other) noexcept {
  if (this != &other) {
    this->~Staging();
    dir_ = std::exchange(other.dir_, {});
    lock_ = std::exchange(other.lock_, -1);
  }
  return *this;
}
Staging::~Staging() {
  if (!dir_.empty()) {
    std::error_code ec;
    fs::remove_all(dir_, ec);  // still locked: nobody else removes it meanwhile
  }
  if (lock_ >= 0) ::close(lock_);
}

std::expected<void, std::string> download(const Settings& settings, const Package& package, const Headers& headers,
                                          const Staging& staging, const ProgressSink& progress) {
  FdCloser file{::open(staging.package().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
  if (file.fd < 0) return std::unexpected("could not download the update: the download cannot be stored");
  if (progress) progress({{"event", "Started"}, {"data", {{"contentLength", package.size}}}});
  std::uint64_t received = 0, unreported = 0;
  bool too_large = false, write_failed = false;
  auto fetched = get(package.url, headers, settings, std::chrono::seconds{0}, [&](const char* data, std::size_t size) {
    if (received + size > package.size) return !(too_large = true);
    for (std::size_t done = 0; done < size;) {
      ssize_t n = ::write(file.fd, data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return !(write_failed = true);
      done += static_cast<std::size_t>(n);
    }
    received += size;
    unreported += size;
    if (progress && (unreported >= kProgressStep || received == package.size)) {
      progress({{"event", "Progress"}, {"data", {{"chunkLength", unreported}}}});
      unreported = 0;
    }
    return true;
  });
  if (too_large) return std::unexpected("could not download the update: it is larger than its manifest says");
  if (write_failed) return std::unexpected("could not download the update: the disk is full or cannot be written");
  if (!fetched) return std::unexpected("could not download the update: " + fetched.error());
  if (received != package.size)
    return std::unexpected("could not download the update: it is smaller than its manifest says");
  if (::fsync(file.fd) != 0) return std::unexpected("could not download the update: the disk cannot be written");
  if (progress) progress({{"event", "Finished"}});
  return {};
}

std::expected<fs::path, std::string> install(const Settings& settings, const Package& package, const Staging& staging,
                                             const fs::path& app_dir, const std::string& executable_name) {
  auto key = minisign::parse_public_key(settings.pubkey);
  if (!key) return std::unexpected(key.error());
  auto sig = minisign::parse_signature(package.signature);
  if (!sig) return std::unexpected(sig.error());

  // Verified and unpacked from the same bytes.
  FdCloser file{::open(staging.package().c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat st {};
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || st.st_size <= 0)
    return std::unexpected(install_error("the update was not downloaded"));
  Mapping map;
  map.size = static_cast<std::size_t>(st.st_size);
  map.data = ::mmap(nullptr, map.size, PROT_READ, MAP_PRIVATE, file.fd, 0);
  if (map.data == MAP_FAILED) return std::unexpected(install_error("the download cannot be read"));
  auto bytes = std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(map.data), map.size);
  if (auto verified = minisign::verify(*key, *sig, bytes); !verified) return std::unexpected(verified.error());

  const fs::path unpacked = staging.dir() / "app";
  std::error_code ec;
  fs::create_directory(unpacked, ec);
  if (ec) return std::unexpected(install_error("the application's folder cannot be written"));
  if (auto r = unpack(map.data, map.size, unpacked); !r) return std::unexpected(install_error(r.error()));
  for (const fs::path& needed : owned_files(executable_name)) {
    struct stat entry {};
    if (::lstat((unpacked / needed).c_str(), &entry) != 0 || !S_ISREG(entry.st_mode) || !(entry.st_mode & S_IXUSR))
      return std::unexpected(install_error("the package holds no executable " + needed.string()));
  }
  if (!owned_alone(app_dir, executable_name)) {
    // Other files live beside the application (a ~/bin, a downloads
    // folder): only the package's own files are replaced.
    Placement placement(unpacked, app_dir, staging.dir() / "replaced");
    if (auto placed = placement.place(); !placed) return std::unexpected(install_error(placed.error()));
    placement.commit();
    return app_dir / executable_name;
  }
  ::chmod(unpacked.c_str(), 0755);
  if (auto swapped = swap_folders(app_dir, unpacked); !swapped)
    return std::unexpected(install_error("the application's folder cannot be replaced: " + swapped.error()));
  return app_dir / executable_name;
}

void relaunch_at_exit(fs::path executable) {
  static std::once_flag once;
  relaunch_target() = std::move(executable);
  std::call_once(once, [] { std::atexit(relaunch_now); });
}

}  // namespace quillon::shell::update
