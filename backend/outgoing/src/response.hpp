// Pieces of the answers: reason phrases, times and addresses as JSON.
#pragma once

#include <chrono>
#include <string>

#include "client.hpp"
#include "quillon/outgoing.hpp"

namespace quillon::outgoing {

// The registry's phrase, for answers that carry none (HTTP/2 and later).
std::string reason_phrase(long status);

// 2024-05-01T12:34:56.789Z
std::string iso8601_utc(std::chrono::system_clock::time_point time);

Json addresses_json(const TransferResult& result);

// "50", "0.5": a size setting as the user typed it.
std::string megabytes_text(double megabytes);

}  // namespace quillon::outgoing
