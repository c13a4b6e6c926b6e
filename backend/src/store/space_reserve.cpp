/*
 * Creates and gives up the reserve file with POSIX calls, and each failure in ensure just returns,
 * so a missing reserve stops nothing.
 */
#include "store/space_reserve.hpp"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace quillon::store {

void SpaceReserve::ensure() const {
  std::error_code ec;
  // An error while checking counts as present, so nothing is created.
  if (std::filesystem::exists(file_, ec) || ec) return;
  struct statvfs disk {};
  if (::statvfs(file_.parent_path().c_str(), &disk) != 0) return;
  const std::uint64_t free_bytes = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
  // For example, 16 MiB free gives 2 MiB, and 100 MiB free gives the 4 MiB cap.
  const auto bytes = static_cast<off_t>(std::min(kMaxBytes, free_bytes / 8));
  if (bytes == 0) return;
  // O_EXCL: if the file appeared meanwhile, open fails and this call stops.
  const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // Blocks truly taken, not a sparse file that would give nothing back.
  const bool taken = ::posix_fallocate(fd, 0, bytes) == 0;
  ::close(fd);
  // Without the blocks, the file is removed, so a later ensure tries again.
  if (!taken) std::filesystem::remove(file_, ec);
}

bool SpaceReserve::release() const {
  std::error_code ec;
  return std::filesystem::remove(file_, ec);
}

}  // namespace quillon::store
