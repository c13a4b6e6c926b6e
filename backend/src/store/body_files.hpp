// Long history bodies, each in a file of its own in a folder beside the
// database: written with one system call and no copy through SQLite's pages
// and log, so a send that follows one does not wait for it. A row names its
// files; the writer removes them with their rows. Private to the store.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.hpp"

namespace quillon::store {

// Bodies from this size on go to a file.
inline constexpr std::size_t kBodyFileFrom = 64 * 1024;
inline constexpr const char* kBodyFolder = "history-bodies";

class BodyFiles {
 public:
  explicit BodyFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // Creates the folder (mode 0700); false when it cannot.
  bool prepare() const;
  // Writes `text` to a new file and answers its name; throws on failure.
  std::string write(std::string_view text) const;
  // The text of the file named so; none when the name is not one of ours or
  // the file is gone (a power cut after its row was committed).
  std::optional<std::string> read(const std::string& name) const;
  // The file named so, opened to be read later; none as for read().
  StoredFilePtr open(const std::string& name) const;
  // Readers of rows and their files hold this, so that no file goes between
  // reading a row and reading its file.
  std::shared_lock<std::shared_mutex> reading() const { return std::shared_lock(removing_); }
  void remove(const std::vector<std::string>& names) const;
  // Every file not in `kept` goes: left by a kill between a file and its row.
  void remove_all_but(const std::vector<std::string>& kept) const;

 private:
  std::filesystem::path folder_;
  mutable std::shared_mutex removing_;
};

}  // namespace quillon::store
