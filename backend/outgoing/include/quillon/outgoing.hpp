// The outgoing client of the back-end service: sends the proxied request,
// streams downloads and fetches OAuth 2.0 tokens. Transport-agnostic: JSON
// in, JSON out; the routes map an Error to their error answer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillon::outgoing {

// Ordered, so header objects keep the order they were written in. Parse the
// route's request body with Json::parse, not nlohmann::json::parse.
using Json = nlohmann::ordered_json;

// Status used for a transfer stopped through CancelFlag (nothing to answer).
inline constexpr int kCancelledStatus = 499;

struct Error {
  int http_status = 500;
  std::string title;
  std::string detail;
  // Refused while reading or preparing the request: nothing reached the wire.
  bool nothing_sent = false;

  bool cancelled() const { return http_status == kCancelledStatus; }
};

template <class T>
using Result = std::expected<T, Error>;

// Set from any thread to abort the transfer it was handed to; the transfer
// notices within a poll slice (kCancelPollMs) or at once when it is waiting.
class CancelFlag {
 public:
  void cancel();
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

  // For the transfer in progress: cancel() calls the waker while it is set.
  void set_waker(std::function<void()> waker) const;
  void clear_waker() const;

 private:
  std::atomic<bool> cancelled_{false};
  mutable std::mutex mutex_;
  mutable std::function<void()> waker_;
};

inline constexpr int kCancelPollMs = 50;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;
};

class NonceSource {
 public:
  virtual ~NonceSource() = default;
  // `length` characters from [A-Za-z0-9].
  virtual std::string nonce(std::size_t length) = 0;
};

const Clock& system_clock();
NonceSource& random_nonces();

struct Limits {
  std::uint64_t max_request_body_bytes = 256ull * 1024 * 1024;
  long max_redirects = 10;
  long token_timeout_ms = 30000;
};

// The bytes that answers being received may hold at once, across every send
// that shares it. A send holding nothing else alongside is never refused, so
// one send can always use its own limits; together they stay within `bytes`.
class AnswerBudget {
 public:
  explicit AnswerBudget(std::uint64_t bytes) : limit_(bytes) {}
  AnswerBudget(const AnswerBudget&) = delete;
  AnswerBudget& operator=(const AnswerBudget&) = delete;

  std::uint64_t in_use() const;

 private:
  friend class BudgetShare;
  bool take(std::uint64_t held, std::uint64_t more);
  void give(std::uint64_t bytes);

  mutable std::mutex mutex_;
  std::uint64_t limit_;
  std::uint64_t used_ = 0;
};

// One answer's part of a budget (none: unbounded), given back when it goes.
class BudgetShare {
 public:
  explicit BudgetShare(AnswerBudget* budget = nullptr) : budget_(budget) {}
  BudgetShare(const BudgetShare&) = delete;
  BudgetShare& operator=(const BudgetShare&) = delete;
  ~BudgetShare() { release(); }

  // Grows the share to cover `bytes` in all; false when the budget cannot.
  bool cover(std::uint64_t bytes);
  // Gives back what is past `bytes`, once a copy it covered is gone.
  void reduce_to(std::uint64_t bytes);
  void release();

 private:
  static std::uint64_t in_steps(std::uint64_t bytes);

  AnswerBudget* budget_;
  std::uint64_t held_ = 0;
};

// What a send says when the budget refuses it.
inline constexpr const char* kAnswerBudgetText =
    "The service is holding too many large responses at once; send again when one has finished.";

struct SendOptions {
  const Clock* clock = &system_clock();
  NonceSource* nonces = &random_nonces();
  Limits limits;
  // Extra CA bundle for verification; empty means the system's.
  std::string ca_info;
  // Shared by the sends of one service; none: each send holds what its limits allow.
  AnswerBudget* answer_budget = nullptr;
};

// POST /api/proxy/send: a ProxySendRequest in, a ProxyResponse out. Any
// status of the target is a ProxyResponse; an Error is the exchange's own
// failure: 400 bad input, 413 body too large, 502 target, 504 time-out,
// kCancelledStatus when cancelled.
// A whole body that is not text comes as its exact bytes, `bodyBytes`, which
// the route writes out as the answer's `bodyBase64`; `body` is then null when
// its text is those bytes read as UTF-8 (each byte that begins no character as
// U+FFFD), so that text is written from them too and the body is held once.
// The body it holds is counted in `share` (503 once its budget is spent),
// which the caller keeps until the answer has been written.
Result<Json> send(const Json& proxy_send_request, const SendOptions& options, const CancelFlag& cancel);
Result<Json> send(const Json& proxy_send_request, const SendOptions& options, const CancelFlag& cancel,
                  BudgetShare& share);

struct DownloadSink {
  // Once, before the first chunk: the values for the answer's headers.
  std::function<void(const std::string& content_type, const std::string& content_disposition)> on_headers;
  // Each piece of the body as it arrives; false stops the transfer.
  std::function<bool(std::string_view bytes)> on_chunk;
};

// POST /api/proxy/download: a DownloadRequest in, the target's body out
// through the sink, never held whole. An Error before on_headers ran is the
// route's plain-text failure; one after it means the body was cut short.
Result<void> download(const Json& download_request, const DownloadSink& sink, const SendOptions& options,
                      const CancelFlag& cancel);

// POST /api/auth/oauth2/token: an OAuth2TokenRequest in, an
// OAuth2TokenResponse out.
Result<Json> fetch_token(const Json& oauth2_token_request, const SendOptions& options, const CancelFlag& cancel);

// The Base64 of an answer's `bodyBase64`, and back: nullopt when the text is not Base64.
std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace quillon::outgoing
