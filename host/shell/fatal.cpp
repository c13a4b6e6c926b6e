/*
 * Writes the message with raw write calls, looping over short writes and giving up on an error,
 * then aborts.
 */
#include "shell/fatal.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace quillon::shell {

void fail_fast(std::string_view text) {
  std::string line(text);
  line += '\n';
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  std::abort();
}

}  // namespace quillon::shell
