// Failures of a call and the one place that turns them into HTTP answers.
#pragma once

#include <expected>
#include <string>

#include "net/message.hpp"
#include "quillon/outgoing.hpp"
#include "store/store.hpp"

namespace quillon::api {

struct ApiError {
  unsigned status;
  std::string detail;
};

template <class T>
using Outcome = std::expected<T, ApiError>;

ApiError bad_request(std::string detail);
ApiError not_found(std::string detail);
// Store faults: unknown record 404, bad reference or forbidden change 400, database
// held by another program 503, failure 500.
ApiError from_store(const store::StoreError& error);

// A call to another server the service cannot take now (503): too many run at
// once, or it is stopping. As the outgoing client's refusals, which the proxy
// routes answer alike.
outgoing::Error too_busy();
outgoing::Error stopping();
// A send whose time-out passed while it waited for the history to have room
// for its answer; nothing was sent. `held`: another program holds the database.
outgoing::Error no_history_room(long timeout_ms, bool held);

net::Response to_response(const ApiError& error);

}  // namespace quillon::api
