#include "quillon/memory.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace quillon::memory {

void prefer_huge_pages(void* data, std::size_t size) {
  constexpr std::uintptr_t kPage = 4096;
  if (data == nullptr || size < kHugePagesFrom) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (start + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t end = (start + size) & ~(kPage - 1);
  // Advice only: without huge pages the block works the same.
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace quillon::memory
