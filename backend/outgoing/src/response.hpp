// Pieces of the answers: reason phrases, times and addresses as JSON.
#pragma once

#include <chrono>
#include <string>

#include "client.hpp"
#include "quillon/outgoing.hpp"

namespace outgoing {

// The registry's phrase, for answers that carry none (HTTP/2 and later).
std::string reasonPhrase(long status);

// 2024-05-01T12:34:56.789Z
std::string iso8601Utc(std::chrono::system_clock::time_point time);

Json addressesJson(const TransferResult& result);

// "50", "0.5": a size setting as the user typed it.
std::string megabytesText(double megabytes);

}  // namespace outgoing
