/*
 * Maps failures to HTTP statuses and messages. Store faults become ApiErrors by kind; disk-full,
 * held and general failures also log the store's message. Refusals of outgoing calls are built as
 * outgoing::Error with status 503 and the last flag set. to_response turns an ApiError into a net
 * error response.
 */
#include "api/error.hpp"

#include "api/log.hpp"
#include "store/store.hpp"

namespace quillon::api {

ApiError bad_request(std::string detail) { return {400, std::move(detail)}; }
ApiError not_found(std::string detail) { return {404, std::move(detail)}; }

ApiError from_store(const store::StoreError& error) {
  switch (error.fault) {
    case store::Fault::not_found: return {404, error.message};
    case store::Fault::bad_reference:
    case store::Fault::invalid: return {400, error.message};
    // Disk-full and held answers keep the store's message out of the client's text and only log
    // it. The general failure below includes it in parentheses.
    case store::Fault::disk_full:
      log_line("storage failure: " + error.message);
      return {507, "The disk that holds the workspace is full, so nothing was saved. Free some space and try again."};
    case store::Fault::held:
      log_line("storage failure: " + error.message);
      return {503, "The workspace is held by another program; try again."};
    // Breaking out leads to the generic 500 below, which also covers any fault value not listed in
    // the switch.
    case store::Fault::failed: break;
  }
  log_line("storage failure: " + error.message);
  return {500, "The workspace could not be read or written (" + error.message + ")."};
}

outgoing::Error too_busy() {
  return {503, "", "Too many outgoing requests are running at once; try again when one has finished.", true};
}
outgoing::Error stopping() { return {503, "", "The service is stopping.", true}; }

outgoing::Error no_history_room(long timeout_ms, bool held) {
  // Example: timeout_ms 5000 and held false give "The history was still writing earlier answers
  // when this request's time-out of 5000 ms passed. The request was not sent; try again."
  const std::string time_out = "this request's time-out of " + std::to_string(timeout_ms) + " ms";
  std::string why = "The history was still writing earlier answers when " + time_out + " passed";
  if (held) {
    why = "The workspace is held by another program, so the history had no room for the answer within " + time_out;
  }
  return {503, "", why + ". The request was not sent; try again.", true};
}

net::Response to_response(const ApiError& error) { return net::error_response(error.status, error.detail); }

}  // namespace quillon::api
