// send(): the proxied exchange and its ProxyResponse.
#include <algorithm>
#include <cmath>

#include "client.hpp"
#include "codec.hpp"
#include "errors.hpp"
#include "prepare.hpp"
#include "proxy_request.hpp"
#include "response.hpp"

namespace outgoing {
namespace {

constexpr double kBytesPerMb = 1024.0 * 1024.0;

std::uint64_t megabytesToBytes(double megabytes) {
  return static_cast<std::uint64_t>(std::floor(megabytes * kBytesPerMb));
}

// Holds what the answer shows: the whole body under a response-size limit,
// else the display limit plus one byte (to find a character boundary),
// while counting every byte.
class ShownBody final : public BodyReceiver {
 public:
  ShownBody(std::uint64_t maxResponse, std::uint64_t displayLimit)
      : maxResponse_(maxResponse), displayLimit_(displayLimit) {}

  void onStart(const ResponseHead&) override {}

  bool onData(std::string_view bytes) override {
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

  bool overLimit() const { return overLimit_; }
  std::uint64_t total() const { return total_; }
  bool truncated() const { return maxResponse_ == 0 && total_ > displayLimit_; }

  std::string text() const {
    if (!truncated()) return sanitizeUtf8(held_);
    const std::size_t cut = utf8PrefixLength(held_, static_cast<std::size_t>(displayLimit_));
    return sanitizeUtf8(std::string_view(held_).substr(0, cut));
  }

 private:
  std::uint64_t maxResponse_;
  std::uint64_t displayLimit_;
  std::uint64_t total_ = 0;
  bool overLimit_ = false;
  std::string held_;
};

Error sizeLimitError(double maxResponseSizeMb) {
  return targetFailure("The response is larger than the maximum response size of " + megabytesText(maxResponseSizeMb) +
                       " MB set in the settings.");
}

}  // namespace

Result<Json> send(const Json& proxySendRequest, const SendOptions& options, const CancelFlag& cancel) {
  auto request = parseProxyRequest(proxySendRequest);
  if (!request) return std::unexpected(request.error());
  auto prepared = prepareRequest(*request, options);
  if (!prepared) return std::unexpected(prepared.error());

  TransferSetup setup;
  setup.request = &*prepared;
  setup.httpVersion = request->httpVersion;
  setup.timeoutMs = request->timeoutMs;
  setup.verifyTls = request->sslVerification;
  setup.caInfo = options.caInfo;
  setup.maxRedirects = options.limits.maxRedirects;
  setup.maxResponseBytes = megabytesToBytes(request->maxResponseSizeMb);

  ShownBody body(setup.maxResponseBytes, megabytesToBytes(request->maxDisplaySizeMb));
  const auto startedAt = options.clock->now();
  auto result = perform(setup, body, cancel);
  if (!result) {
    if (body.overLimit() || result.error().kind == TransferFailure::Kind::TooLarge) {
      return std::unexpected(sizeLimitError(request->maxResponseSizeMb));
    }
    return std::unexpected(fromFailure(result.error()));
  }

  const ResponseHead& head = result->head;
  Json out = Json::object();
  out["statusCode"] = head.status;
  out["statusText"] = head.reason.empty() ? reasonPhrase(head.status) : sanitizeUtf8(head.reason);
  HeaderList received;
  for (const auto& h : head.headers) received.push_back({sanitizeUtf8(h.name), sanitizeUtf8(h.value)});
  out["headers"] = joinHeaders(received);
  out["body"] = body.text();
  out["durationMs"] = result->durationMs;
  out["sizeBytes"] = body.total();
  out["timestamp"] = iso8601Utc(startedAt);
  out["bodyTruncated"] = body.truncated();
  HeaderList sent;
  for (const auto& h : result->sentHeaders) sent.push_back({sanitizeUtf8(h.name), sanitizeUtf8(h.value)});
  out["allRequestHeaders"] = joinHeaders(sent);
  out["actualHttpVersion"] = result->httpVersion;
  out["addresses"] = addressesJson(*result);
  return out;
}

}  // namespace outgoing
