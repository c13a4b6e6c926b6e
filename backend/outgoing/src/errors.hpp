// The failures of an exchange, one constructor per answer status.
#pragma once

#include <string>

#include "quillon/outgoing.hpp"

namespace outgoing {

inline Error badInput(std::string detail) { return Error{400, "Invalid request", std::move(detail)}; }
inline Error tooLarge(std::string detail) { return Error{413, "Request body too large", std::move(detail)}; }
inline Error targetFailure(std::string detail) { return Error{502, "Request failed", std::move(detail)}; }
inline Error timedOut(std::string detail) { return Error{504, "Request timed out", std::move(detail)}; }
inline Error cancelledError() { return Error{kCancelledStatus, "Cancelled", "The request was cancelled."}; }

}  // namespace outgoing
