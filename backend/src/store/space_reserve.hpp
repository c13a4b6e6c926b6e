// A file of reserved space beside the database. On a full disk, clearing the
// history is how a user makes room, yet even a delete must write to SQLite's
// log before it commits: giving up the reserve lets that one commit through.
#pragma once

#include <cstdint>
#include <filesystem>

namespace quillon::store {

class SpaceReserve {
 public:
  // The most it holds; on a disk with less than eight times that free, an
  // eighth of the free space.
  static constexpr std::uint64_t kMaxBytes = 4ull << 20;

  explicit SpaceReserve(std::filesystem::path file) : file_(std::move(file)) {}

  // Creates the file if it is missing, as large as the disk allows; without
  // room for it there is none, and nothing fails.
  void ensure() const;
  // Deletes the file; true when there was one to give up.
  bool release() const;

 private:
  std::filesystem::path file_;
};

}  // namespace quillon::store
