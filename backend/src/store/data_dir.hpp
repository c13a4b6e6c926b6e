// Where the workspace lives on disk, and making that folder safe to use.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace quillon::store {

inline constexpr const char* kAppFolder = "com.brenvik.quillon";
inline constexpr const char* kDatabaseFile = "workspace.sqlite3";

// $XDG_DATA_HOME/com.brenvik.quillon, else ~/.local/share/com.brenvik.quillon.
std::expected<std::filesystem::path, std::string> default_data_dir();

// Creates the folder (0700) when missing and checks that it can be written.
std::expected<void, std::string> prepare_data_dir(const std::filesystem::path& dir);

// Holds the folder for this process until it ends: the service keeps the
// workspace listings in memory, so a second service on the same folder would
// not see the first one's changes. The lock goes with the process, even on SIGKILL.
std::expected<void, std::string> lock_data_dir(const std::filesystem::path& dir);

}  // namespace quillon::store
