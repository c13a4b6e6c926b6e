// One HTTP exchange through libcurl: an easy handle's setup and what it left,
// whichever loop drives it.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "auth/auth.hpp"
#include "headers.hpp"
#include "proxy_request.hpp"
#include "quillon/curl_handles.hpp"
#include "quillon/outgoing.hpp"

namespace quillon::outgoing {

struct TransferSetup {
  const PreparedRequest* request = nullptr;
  HttpVersion http_version = HttpVersion::Http11;
  long timeout_ms = 0;  // 0: none
  bool verify_tls = true;
  std::string ca_info;
  long max_redirects = 10;
  std::uint64_t max_response_bytes = 0;  // 0: any size
  long receive_buffer_bytes = 0;         // 0: libcurl's own
};

// What is known of the final response when its body starts.
struct ResponseHead {
  long status = 0;
  std::string reason;
  HeaderList headers;  // in the order received
  std::string url;     // after redirects
};

class BodyReceiver {
 public:
  virtual ~BodyReceiver() = default;
  // Once, before the first byte of the final response's body (or at the end
  // of a body-less one).
  virtual void on_start(const ResponseHead& head) = 0;
  // false stops the transfer; the receiver keeps its own reason.
  virtual bool on_data(std::string_view bytes) = 0;

  enum class Intake { Taken, Later, Stop };
  // Later: not taken; the transfer pauses (on an event loop only) and hands
  // the same bytes again once resumed.
  virtual Intake offer(std::string_view bytes) { return on_data(bytes) ? Intake::Taken : Intake::Stop; }
};

struct Endpoint {
  std::string address;
  std::string family;
  long port = 0;
};

struct TransferResult {
  ResponseHead head;
  HeaderList sent_headers;   // of the final request
  std::string http_version;  // bare: "1.1", "2", "3"
  Endpoint local;
  Endpoint remote;
  std::int64_t duration_ms = 0;
  std::uint64_t body_bytes = 0;
};

struct TransferFailure {
  enum class Kind { Cancelled, ReceiverStopped, TooLarge, TimedOut, RedirectRefused, Other };
  Kind kind = Kind::Other;
  std::string detail;  // in the user's words; no credential in it
};

// The exchange's failure as the routes answer it.
Error from_failure(const TransferFailure& failure);

// One exchange on an easy handle: sets the handle up for `setup` and, once
// libcurl is done with it, reads what it left. Made by SendLoop; `setup`,
// `receiver` and `cancel` must outlive it.
class EasyExchange {
 public:
  EasyExchange(CURL* handle, const TransferSetup& setup, BodyReceiver& receiver, const CancelFlag& cancel);
  ~EasyExchange();
  EasyExchange(const EasyExchange&) = delete;
  EasyExchange& operator=(const EasyExchange&) = delete;

  // Once libcurl reported the transfer done, with `code`.
  std::expected<TransferResult, TransferFailure> outcome(CURLcode code, std::int64_t duration_ms);

  struct State;

 private:
  const TransferSetup& setup_;
  std::unique_ptr<State> state_;
};

// The settings every multi handle of the client shares.
[[nodiscard]] CURLMcode configure_multi(CURLM* multi);

}  // namespace quillon::outgoing
