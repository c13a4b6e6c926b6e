#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::net {

// A path whose request bodies may be larger than the general bound.
struct BodyAllowance {
  std::string path;
  std::size_t max_body_bytes;
};

// Every bound the transport enforces, with safe defaults.
struct Limits {
  // Request line plus all header fields.
  std::size_t max_header_bytes = 32 * 1024;
  // Request body of every path not named in `larger_bodies`.
  std::size_t max_body_bytes = 64 * 1024 * 1024;
  // Exact paths allowed a larger body (the proxy calls, which carry files as data URLs).
  std::vector<BodyAllowance> larger_bodies;
  // Bytes of a pipelined next request buffered while a handler runs.
  std::size_t max_pipelined_bytes = 64 * 1024;
  // Open connections of the service's own user. At the cap, a connection still
  // reading a request head makes room first, then the one idle longest; with
  // neither, a new connection is closed at once.
  std::size_t max_connections = 512;
  // Open connections of other users, each answered 403 unread and kept only
  // while it drains; they never take one of the slots above.
  std::size_t max_foreign_connections = 64;
  // Time from the first byte of a request to the end of its head: a head sent
  // a byte at a time cannot keep a slot for long.
  std::chrono::seconds head_timeout{5};
  // Time to receive a request's body once its head is in, and to wait for the
  // next request on a kept-alive connection.
  std::chrono::seconds read_timeout{60};
  // Time for one write to the client to complete (a response, or one streamed chunk).
  std::chrono::seconds write_timeout{60};

  std::size_t body_limit_for(std::string_view path) const {
    for (const auto& allowance : larger_bodies) {
      if (allowance.path == path) return allowance.max_body_bytes;
    }
    return max_body_bytes;
  }
  std::size_t largest_body_limit() const {
    std::size_t largest = max_body_bytes;
    for (const auto& allowance : larger_bodies) largest = std::max(largest, allowance.max_body_bytes);
    return largest;
  }
};

}  // namespace quillon::net
