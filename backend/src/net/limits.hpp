#pragma once

#include <chrono>
#include <cstddef>

namespace quillon::net {

// Every bound the transport enforces, with safe defaults.
struct Limits {
  // Request line plus all header fields.
  std::size_t max_header_bytes = 32 * 1024;
  // Request body; a proxy send carries files as data URLs, hence the size.
  std::size_t max_body_bytes = 64 * 1024 * 1024;
  // Bytes of a pipelined next request buffered while a handler runs.
  std::size_t max_pipelined_bytes = 64 * 1024;
  // Open connections; more are accepted and closed at once.
  std::size_t max_connections = 512;
  // Time to receive one whole request, and to wait for the next on a kept-alive connection.
  std::chrono::seconds read_timeout{60};
  // Time for one write to the client to complete (a response, or one streamed chunk).
  std::chrono::seconds write_timeout{60};
};

}  // namespace quillon::net
