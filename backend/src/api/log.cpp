/*
 * Writes prefixed lines to standard error, one caller at a time, so two log_line calls never
 * interleave.
 */
#include "api/log.hpp"

#include <iostream>
#include <mutex>

namespace quillon::api {

void log_line(std::string_view text) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::cerr << "Quillon.Api: " << text << '\n' << std::flush;
}

}  // namespace quillon::api
