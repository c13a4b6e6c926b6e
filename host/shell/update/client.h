#pragma once
// The self-update's work without any window: fetching the manifest over
// HTTPS, streaming the package to a file, verifying its signature and
// swapping the verified application in place of the running one.

#include "shell/update/manifest.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillon::shell::update {

struct Settings {
  std::string endpoint;         // https URL of the manifest
  std::string pubkey;           // minisign public key (file text or Base64 of it)
  std::string current_version;  // the running application's
  std::string ca_file;          // certificate authorities to trust; empty: the system's
  std::string platform = platform_key();
  // The manifest check ends after check_timeout whatever the server does. A
  // download has no such end, so a slow one finishes; it ends only once
  // less than a byte a second arrived for stall_timeout.
  std::chrono::seconds check_timeout{30};
  std::chrono::seconds stall_timeout{60};
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// Request headers as the page sends them: a list of [name, value] pairs.
std::expected<Headers, std::string> parse_headers(const nlohmann::json& value);

// Fetches and parses the manifest. Nothing when it offers no newer version;
// every fetch or parse failure is an error.
std::expected<std::optional<Manifest>, std::string> check(const Settings& settings, const Headers& headers);

// Progress events: {"event":"Started","data":{"contentLength"}},
// {"event":"Progress","data":{"chunkLength"}}, {"event":"Finished"}.
using ProgressSink = std::function<void(const nlohmann::json& event)>;

// A private folder beside the application folder, on the same file system
// so that the swap is a rename; removed with everything in it. While it
// lives, this process holds an exclusive flock on the folder itself: that
// lock, which the system drops when its holder ends, is what tells another
// run that the folder is in use.
class Staging {
 public:
  static std::expected<Staging, std::string> create(const std::filesystem::path& app_dir);
  Staging(Staging&&) noexcept;
  Staging& operator=(Staging&&) noexcept;
  ~Staging();
  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path package() const { return dir_ / "package.tar.gz"; }

 private:
  Staging(std::filesystem::path dir, int lock) : dir_(std::move(dir)), lock_(lock) {}
  std::filesystem::path dir_;
  int lock_ = -1;  // the folder, opened and locked
};

// Removes the staging folders beside app_dir that no running process holds
// locked: those that earlier runs left when they ended during an install
// (this user's own folders of that name only).
void remove_stale_staging(const std::filesystem::path& app_dir);

// Streams the package into staging.package(), stopping past its stated size.
std::expected<void, std::string> download(const Settings& settings, const Package& package, const Headers& headers,
                                          const Staging& staging, const ProgressSink& progress);

// Verifies the downloaded package against the public key and only then
// unpacks it and swaps it with app_dir. The package must hold
// `executable_name` and bin/Quillon.Api.exe. Returns the new executable.
std::expected<std::filesystem::path, std::string> install(const Settings& settings, const Package& package,
                                                          const Staging& staging, const std::filesystem::path& app_dir,
                                                          const std::string& executable_name);

// Replaces the process image with `executable` when the process exits
// normally (after the event loop and its clean-up have ended).
void relaunch_at_exit(std::filesystem::path executable);

}  // namespace quillon::shell::update
