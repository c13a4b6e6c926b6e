// Memory new to the process costs a page fault for each 4 KiB page it holds;
// for the tens of megabytes of a long body that outweighs the work done with
// it. Where the system gives huge pages on request, a long block asks for them.
#pragma once

#include <cstddef>
#include <string>

namespace quillon::memory {

// Blocks from this size on ask for huge pages.
inline constexpr std::size_t kHugePagesFrom = 8u << 20;

// Asks for huge pages for the whole pages of [data, data + size) not yet
// touched; smaller blocks are left as they are.
void prefer_huge_pages(void* data, std::size_t size);

// The same for a string's whole capacity.
inline void prefer_huge_pages(std::string& buffer) { prefer_huge_pages(buffer.data(), buffer.capacity()); }

}  // namespace quillon::memory
