// Failures of a call and the one place that turns them into HTTP answers.
#pragma once

#include <expected>
#include <string>

#include "net/message.hpp"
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
// Store faults: unknown record 404, bad reference or forbidden change 400, failure 500.
ApiError from_store(const store::StoreError& error);

net::Response to_response(const ApiError& error);

}  // namespace quillon::api
