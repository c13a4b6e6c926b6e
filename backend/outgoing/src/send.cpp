// send(): the proxied exchange and its ProxyResponse.
#include <algorithm>
#include <cmath>

#include "client.hpp"
#include "codec.hpp"
#include "errors.hpp"
#include "prepare.hpp"
#include "proxy_request.hpp"
#include "response.hpp"

namespace quillon::outgoing {
namespace {

constexpr double kBytesPerMb = 1024.0 * 1024.0;

std::uint64_t megabytes_to_bytes(double megabytes) {
  return static_cast<std::uint64_t>(std::floor(megabytes * kBytesPerMb));
}

// Holds what the answer shows: the whole body under a response-size limit,
// else the display limit plus one byte (to find a character boundary),
// while counting every byte.
class ShownBody final : public BodyReceiver {
 public:
  ShownBody(std::uint64_t max_response, std::uint64_t display_limit)
      : maxResponse_(max_response), displayLimit_(display_limit) {}

  void on_start(const ResponseHead&) override {}

  bool on_data(std::string_view bytes) override {
    total_ += bytes.size();
    if (maxResponse_ > 0 && total_ > maxResponse_) {
      overLimit_ = true;
      return false;
    }
    const std::uint64_t keep = maxResponse_ > 0 ? maxResponse_ : displayLimit_ + 1;
    if (held_.size() < keep) {
      held_.append(
          bytes.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), keep - held_.size()))));
    }
    return true;
  }

  bool over_limit() const { return overLimit_; }
  std::uint64_t total() const { return total_; }
  bool truncated() const { return maxResponse_ == 0 && total_ > displayLimit_; }

  std::string text() const {
    if (!truncated()) return sanitize_utf8(held_);
    const std::size_t cut = utf8_prefix_length(held_, static_cast<std::size_t>(displayLimit_));
    return sanitize_utf8(std::string_view(held_).substr(0, cut));
  }

 private:
  std::uint64_t maxResponse_;
  std::uint64_t displayLimit_;
  std::uint64_t total_ = 0;
  bool overLimit_ = false;
  std::string held_;
};

Error size_limit_error(double max_response_size_mb) {
  return target_failure("The response is larger than the maximum response size of " +
                        megabytes_text(max_response_size_mb) + " MB set in the settings.");
}

}  // namespace

Result<Json> send(const Json& proxy_send_request, const SendOptions& options, const CancelFlag& cancel) {
  auto request = parse_proxy_request(proxy_send_request);
  if (!request) return std::unexpected(request.error());
  auto prepared = prepare_request(*request, options);
  if (!prepared) return std::unexpected(prepared.error());

  const TransferSetup setup =
      transfer_setup(*request, *prepared, options, megabytes_to_bytes(request->max_response_size_mb));

  ShownBody body(setup.max_response_bytes, megabytes_to_bytes(request->max_display_size_mb));
  const auto started_at = options.clock->now();
  auto result = perform(setup, body, cancel);
  if (!result) {
    if (body.over_limit() || result.error().kind == TransferFailure::Kind::TooLarge) {
      return std::unexpected(size_limit_error(request->max_response_size_mb));
    }
    return std::unexpected(from_failure(result.error()));
  }

  const ResponseHead& head = result->head;
  Json out = Json::object();
  out["statusCode"] = head.status;
  out["statusText"] = head.reason.empty() ? reason_phrase(head.status) : sanitize_utf8(head.reason);
  HeaderList received;
  for (const auto& h : head.headers) received.push_back({sanitize_utf8(h.name), sanitize_utf8(h.value)});
  out["headers"] = join_headers(received);
  out["body"] = body.text();
  out["durationMs"] = result->duration_ms;
  out["sizeBytes"] = body.total();
  out["timestamp"] = iso8601_utc(started_at);
  out["bodyTruncated"] = body.truncated();
  HeaderList sent;
  for (const auto& h : result->sent_headers) sent.push_back({sanitize_utf8(h.name), sanitize_utf8(h.value)});
  out["allRequestHeaders"] = join_headers(sent);
  out["actualHttpVersion"] = result->http_version;
  out["addresses"] = addresses_json(*result);
  return out;
}

}  // namespace quillon::outgoing
