// The failures of an exchange, one constructor per answer status.
#pragma once

#include <string>

#include "quillon/outgoing.hpp"

namespace quillon::outgoing {

inline Error bad_input(std::string detail) { return Error{400, "Invalid request", std::move(detail)}; }
inline Error too_large(std::string detail) { return Error{413, "Request body too large", std::move(detail)}; }
inline Error target_failure(std::string detail) { return Error{502, "Request failed", std::move(detail)}; }
inline Error timed_out(std::string detail) { return Error{504, "Request timed out", std::move(detail)}; }
// The client itself could not start the exchange: nothing reached the wire.
inline Error not_started(std::string detail) { return Error{500, "", std::move(detail), true}; }
inline Error cancelled_error() { return Error{kCancelledStatus, "Cancelled", "The request was cancelled."}; }

}  // namespace quillon::outgoing
