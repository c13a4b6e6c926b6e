// send(): the proxied exchange and its ProxyResponse.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "charset.hpp"
#include "client.hpp"
#include "codec.hpp"
#include "errors.hpp"
#include "prepare.hpp"
#include "proxy_request.hpp"
#include "quillon/memory.hpp"
#include "response.hpp"
#include "send_job.hpp"

namespace quillon::outgoing {
namespace {

constexpr double kBytesPerMb = 1024.0 * 1024.0;
constexpr long kSendReceiveBufferBytes = 256L * 1024;

std::uint64_t megabytes_to_bytes(double megabytes) {
  return static_cast<std::uint64_t>(std::floor(megabytes * kBytesPerMb));
}

}  // namespace

// Holds what the answer shows: the whole body under a response-size limit,
// else as much as fits the display limit once written as a JSON string
// (escapes counted, so a body of NUL bytes cannot grow the answer six-fold),
// while counting every byte. What it holds is counted in the budget share.
class ShownBody final : public BodyReceiver {
 public:
  ShownBody(std::uint64_t max_response, std::uint64_t display_limit, BudgetShare& share)
      : max_response_(max_response), display_limit_(display_limit), share_(share) {}

  void on_start(const ResponseHead& head) override {
    if (const Header* type = find_header(head.headers, "Content-Type")) charset_ = foreign_text_charset(type->value);
    // A declared length is held in one piece rather than grown through copies,
    // when the budget has room for it now.
    if (const Header* length = find_header(head.headers, "Content-Length")) {
      std::uint64_t declared = 0;
      const auto& text = length->value;
      if (std::from_chars(text.data(), text.data() + text.size(), declared).ec == std::errc()) {
        const std::size_t hint = static_cast<std::size_t>(std::min<std::uint64_t>(declared, most_held()));
        if (hint > 0 && share_.cover(hint)) {
          held_.reserve(hint);
          memory::prefer_huge_pages(held_);
        }
      }
    }
  }

  bool on_data(std::string_view bytes) override {
    total_ += bytes.size();
    if (max_response_ > 0 && total_ > max_response_) {
      over_limit_ = true;
      return false;
    }
    const std::string_view kept = bytes.substr(0, keep_of(bytes));
    if (kept.empty()) return true;
    // Grown here rather than by append, so the budget counts the memory itself:
    // the old block and the new one while the bytes move, then the new one.
    const std::size_t needed = held_.size() + kept.size();
    if (needed > held_.capacity()) {
      const std::size_t grown = std::max(needed, std::min(held_.capacity() * 2, most_held()));
      if (!share_.cover(held_.capacity() + grown)) {
        over_budget_ = true;
        return false;
      }
      std::string bigger;
      bigger.reserve(grown);  // from empty, so of that size exactly
      memory::prefer_huge_pages(bigger);
      bigger.append(held_);
      held_ = std::move(bigger);
      share_.reduce_to(held_.capacity());
    }
    held_.append(kept);
    return true;
  }

  bool over_limit() const { return over_limit_; }
  bool over_budget() const { return over_budget_; }
  std::uint64_t total() const { return total_; }
  bool truncated() const { return truncated_; }

  struct Shown {
    std::optional<std::string> text;   // valid UTF-8; none: the text is `bytes` read as UTF-8
    std::optional<std::string> bytes;  // the exact bytes of a whole body that is not text
  };

  // What the answer shows; call once, at the end. A whole body that is not
  // text in its charset leaves its exact bytes, so the page can save what was
  // sent without asking again. Unless another charset's text stands in for
  // them, they are the body alone: its text and their Base64 are written from
  // them, and no copy is made here. The share covers every copy held at once
  // while they are made, then what is kept. Over budget: nothing.
  Shown take() {
    std::string raw;  // the received bytes, once converted text stands in for them
    bool read_in_charset = true;
    if (charset_) {
      if (auto converted = to_utf8(held_, *charset_)) {
        if (!share_.cover(held_.capacity() + converted->text.capacity())) return refuse();
        read_in_charset = converted->exact;
        if (!read_in_charset) raw = std::move(held_);
        held_ = std::move(converted->text);
        share_.reduce_to(held_.capacity() + raw.capacity());
      }
    }
    if (max_response_ == 0) {
      const std::size_t cut = json_escaped_prefix_length(held_, display_limit_);
      truncated_ = cut < held_.size() || total_ > received_held_;
      held_.resize(cut);
    }
    const bool valid = is_valid_utf8(held_);
    const bool keeps_bytes = !truncated_ && (!valid || !read_in_charset);
    Shown shown;
    if (keeps_bytes && read_in_charset) {
      shown.bytes = std::move(held_);
      share_.reduce_to(shown.bytes->capacity());
      return shown;
    }
    const std::size_t kept = keeps_bytes ? raw.capacity() : 0;
    if (!valid && !share_.cover(held_.capacity() + raw.capacity() + sanitized_utf8_size(held_))) return refuse();
    if (keeps_bytes) shown.bytes = std::move(raw);
    shown.text = valid ? std::move(held_) : sanitize_utf8(held_);
    held_ = std::string();
    raw = std::string();
    share_.reduce_to(shown.text->capacity() + kept);
    return shown;
  }

 private:
  Shown refuse() {
    over_budget_ = true;
    return {};
  }

  // How much of `bytes` to hold. Under the display limit, bytes are held until
  // their least escaped size passes it (and a character's worth more, to find
  // where it ends); a body in another charset is held by its bytes, as its
  // UTF-8 form is only known once converted.
  std::size_t keep_of(std::string_view bytes) {
    std::size_t keep = bytes.size();
    if (max_response_ == 0) {
      if (charset_) {
        const std::uint64_t room = display_limit_ + 1 > held_.size() ? display_limit_ + 1 - held_.size() : 0;
        keep = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), room));
      } else {
        keep = 0;
        if (escaped_ + 6 * static_cast<std::uint64_t>(bytes.size()) <= display_limit_) {
          escaped_ += json_least_escaped_size(bytes);
          keep = bytes.size();
        }
        while (keep < bytes.size() && (escaped_ <= display_limit_ || extra_ < kCharBytes)) {
          if (escaped_ > display_limit_) ++extra_;
          escaped_ += json_escaped_weight(static_cast<unsigned char>(bytes[keep]));
          ++keep;
        }
      }
    }
    received_held_ += keep;
    return keep;
  }

  // The most this may come to hold.
  std::size_t most_held() const {
    const std::uint64_t most = max_response_ > 0 ? max_response_ : display_limit_ + 1 + kCharBytes;
    return static_cast<std::size_t>(std::min<std::uint64_t>(most, SIZE_MAX / 2));
  }

  static constexpr int kCharBytes = 4;

  std::uint64_t max_response_;
  std::uint64_t display_limit_;
  BudgetShare& share_;
  std::uint64_t total_ = 0;
  std::uint64_t received_held_ = 0;
  std::uint64_t escaped_ = 0;  // least escaped size of what is held
  int extra_ = 0;
  bool over_limit_ = false;
  bool over_budget_ = false;
  bool truncated_ = false;
  std::string held_;
  std::optional<std::string> charset_;  // declared and not UTF-8
};

namespace {

Error size_limit_error(double max_response_size_mb) {
  return target_failure("The response is larger than the maximum response size of " +
                        megabytes_text(max_response_size_mb) + " MB set in the settings.");
}

}  // namespace

Result<std::unique_ptr<SendJob>> SendJob::prepare(const Json& proxy_send_request, const SendOptions& options,
                                                  BudgetShare& share) {
  const auto refused = [](Error error) {
    error.nothing_sent = true;
    return std::unexpected(std::move(error));
  };
  auto request = parse_proxy_request(proxy_send_request);
  if (!request) return refused(request.error());
  auto prepared = prepare_request_moving_body(*request, options);
  if (!prepared) return refused(prepared.error());

  std::unique_ptr<SendJob> job(new SendJob());
  job->request_ = std::move(*request);
  job->prepared_ = std::move(*prepared);
  job->setup_ =
      transfer_setup(job->request_, job->prepared_, options, megabytes_to_bytes(job->request_.max_response_size_mb));
  // A body held whole arrives in fewer, larger reads.
  job->setup_.receive_buffer_bytes = kSendReceiveBufferBytes;
  job->body_ = std::make_unique<ShownBody>(job->setup_.max_response_bytes,
                                           megabytes_to_bytes(job->request_.max_display_size_mb), share);
  job->started_at_ = options.clock->now();
  return job;
}

SendJob::~SendJob() = default;

BodyReceiver& SendJob::receiver() { return *body_; }

Result<Json> SendJob::finish(const std::expected<TransferResult, TransferFailure>& result) {
  ShownBody& body = *body_;
  if (!result) {
    if (body.over_budget()) return std::unexpected(Error{503, "", kAnswerBudgetText});
    if (body.over_limit() || result.error().kind == TransferFailure::Kind::TooLarge) {
      return std::unexpected(size_limit_error(request_.max_response_size_mb));
    }
    return std::unexpected(from_failure(result.error()));
  }

  const ResponseHead& head = result->head;
  ShownBody::Shown shown = body.take();
  if (body.over_budget()) return std::unexpected(Error{503, "", kAnswerBudgetText});
  Json out = Json::object();
  out["statusCode"] = head.status;
  out["statusText"] = head.reason.empty() ? reason_phrase(head.status) : sanitize_utf8(head.reason);
  HeaderList received;
  for (const auto& h : head.headers) received.push_back({sanitize_utf8(h.name), sanitize_utf8(h.value)});
  out["headers"] = join_headers(received);
  // Set last, in its place: a member added after it would move the body
  // through copies (the members' vector copies as it grows).
  out["body"] = nullptr;
  out["durationMs"] = result->duration_ms;
  out["sizeBytes"] = body.total();
  out["timestamp"] = iso8601_utc(started_at_);
  out["bodyTruncated"] = body.truncated();
  if (shown.bytes) out["bodyBytes"] = nullptr;
  HeaderList sent;
  for (const auto& h : result->sent_headers) sent.push_back({sanitize_utf8(h.name), sanitize_utf8(h.value)});
  out["allRequestHeaders"] = join_headers(sent);
  out["actualHttpVersion"] = result->http_version;
  out["addresses"] = addresses_json(*result);
  if (shown.text) out["body"] = std::move(*shown.text);
  if (shown.bytes) out["bodyBytes"] = std::move(*shown.bytes);
  return out;
}

Result<Json> send(const Json& proxy_send_request, const SendOptions& options, const CancelFlag& cancel) {
  BudgetShare unbounded;
  return send(proxy_send_request, options, cancel, unbounded);
}

Result<Json> send(const Json& proxy_send_request, const SendOptions& options, const CancelFlag& cancel,
                  BudgetShare& share) {
  auto job = SendJob::prepare(proxy_send_request, options, share);
  if (!job) return std::unexpected(std::move(job.error()));
  return run_to_completion(std::move(*job), cancel);
}

}  // namespace quillon::outgoing
