/*
 * Turns an OAuth2 token request given as JSON into a POST transfer job, and reads the token
 * server's reply back into a small JSON answer. parse_token_request checks the fields and fills in
 * defaults. token_form and client_basic_credentials build the form body and the Basic header, and
 * token_job puts them into a PreparedRequest owned by a TokenJob. When the transfer ends,
 * TokenJob::finish passes the status, the Content-Type and the body gathered by TokenBody to
 * read_token_answer. That function accepts JSON or form-encoded replies and turns every failure
 * into a 502 error. fetch_token runs the same job through run_to_completion with the caller's
 * cancel flag.
 */
#include "token.hpp"

#include <cmath>
#include <optional>
#include <string_view>

#include "client.hpp"
#include "errors.hpp"
#include "send_job.hpp"
#include "url.hpp"

namespace quillon::outgoing {
namespace {

// 1024 * 1024 = 1,048,576 bytes of reply body, the limit that finish reports as "larger than 1
// MB".
constexpr std::uint64_t kMaxTokenAnswerBytes = 1024 * 1024;

// Gathers the reply body into text. finish treats a ReceiverStopped failure as this receiver
// having refused a chunk at the size limit.
class TokenBody final : public BodyReceiver {
 public:
  void on_start(const ResponseHead&) override {}
  bool on_data(std::string_view bytes) override {
    // The check runs before appending, so text never goes past the limit. With 1,048,000 bytes
    // held, a 1,000-byte chunk makes 1,049,000 > 1,048,576: the transfer stops and nothing of that
    // chunk is kept.
    if (text.size() + bytes.size() > kMaxTokenAnswerBytes) return false;
    text.append(bytes);
    return true;
  }
  std::string text;
};

// Returns an empty string when the member is absent or is not a string, so a numeric clientId
// reads as empty. Callers therefore treat empty and missing alike.
std::string field(const Json& json, const char* name) {
  const auto it = json.find(name);
  return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Every token failure has status 502 and the same title; only the detail differs.
Error token_server_error(std::string detail) { return Error{502, "Token request failed", std::move(detail)}; }

Error number_too_large(std::string_view member) {
  // The member name comes from the server's reply, so only its first 100 bytes are used, passed
  // through sanitize_utf8 before they enter the message.
  return token_server_error("The token server's answer holds a number too large to represent in \"" +
                            sanitize_utf8(member.substr(0, 100)) + "\".");
}

// Builds nothing: finds the member whose number the parser could not hold.
class OverflowingMember final : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  // Only the most recent key is kept, with no nesting tracked. For {"a":{"b":1e999}} the member
  // reported is "b", and for {"a":[1e999]} it is "a".
  bool key(string_t& name) override {
    last_key_ = name;
    return true;
  }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  // Returning false stops the parse at the first error. overflow_ is set only when that first
  // error is the overflow, so a syntax error earlier in the text yields no member name.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    overflow_ = error.id == 406;  // the library's "number overflow"
    return false;
  }

  // The member's name when the text failed on a number out of range.
  static std::optional<std::string> in(const std::string& text) {
    OverflowingMember reader;
    // The return value of sax_parse is not used; the verdict is carried by overflow_, which
    // parse_error sets.
    Json::sax_parse(text, &reader);
    // When the overflow comes before any key, for example a bare top-level number, an empty name
    // is returned.
    if (!reader.overflow_) return std::nullopt;
    return reader.last_key_;
  }

 private:
  std::string last_key_;
  bool overflow_ = false;
};

}  // namespace

// Missing or non-string members read as empty. grantType defaults to client_credentials, and
// tokenUrl and clientId are required. Only client_credentials and password are accepted:
// authorization_code gets its own explanation, and any other value gets a generic refusal.
Result<TokenRequest> parse_token_request(const Json& json) {
  if (!json.is_object()) return std::unexpected(bad_input("The request body must be a JSON object."));
  TokenRequest out;
  out.token_url = field(json, "tokenUrl");
  out.client_id = field(json, "clientId");
  out.client_secret = field(json, "clientSecret");
  out.scope = field(json, "scope");
  out.grant_type = field(json, "grantType");
  out.username = field(json, "username");
  out.user_password = field(json, "userPassword");
  // The default is applied before the checks, so an absent or empty grantType passes as
  // client_credentials.
  if (out.grant_type.empty()) out.grant_type = "client_credentials";
  if (out.token_url.empty()) return std::unexpected(bad_input("The token URL is missing."));
  if (out.client_id.empty()) return std::unexpected(bad_input("The client ID is missing."));
  if (out.grant_type == "authorization_code") {
    return std::unexpected(
        bad_input("The Authorization Code grant needs an interactive sign-in in a browser, which is not supported. "
                  "Use the Client Credentials or Password grant."));
  }
  if (out.grant_type != "client_credentials" && out.grant_type != "password") {
    return std::unexpected(bad_input("The grant type \"" + out.grant_type + "\" is not supported."));
  }
  return out;
}

// Pairs come in a fixed order: grant_type, then username and password for the password grant only,
// then scope when it is set. client_id goes in the body only when there is no secret; with a
// secret, token_job identifies the client by the Basic header instead. Example: client_credentials
// with scope "read" and no secret gives grant_type, scope, client_id.
std::vector<Pair> token_form(const TokenRequest& request) {
  std::vector<Pair> form{{"grant_type", request.grant_type}};
  if (request.grant_type == "password") {
    form.emplace_back("username", request.username);
    form.emplace_back("password", request.user_password);
  }
  if (!request.scope.empty()) form.emplace_back("scope", request.scope);
  if (request.client_secret.empty()) form.emplace_back("client_id", request.client_id);
  return form;
}

// Each part is form-encoded before the two are joined by a colon and Base64-encoded. token_job
// sends this only when client_secret is not empty.
std::string client_basic_credentials(const TokenRequest& request) {
  return base64_encode(form_encode(request.client_id) + ":" + form_encode(request.client_secret));
}

// The body is parsed as JSON without throwing. A reply that is not a JSON object is read as a form
// only when its Content-Type says so; otherwise it becomes an empty object. On success only
// accessToken, refreshToken and expiresIn are copied into the answer.
Result<Json> read_token_answer(long status, const std::string& content_type, const std::string& body) {
  Json answer = Json::parse(body, nullptr, false);
  // The second, SAX parse runs only for a 2xx reply. On other statuses the failed parse falls
  // through to the status error below.
  if (answer.is_discarded() && status >= 200 && status < 300) {
    if (auto member = OverflowingMember::in(body)) return std::unexpected(number_too_large(*member));
  }
  // Members are read with find below, so an array or a scalar is handled like a body that did not
  // parse.
  if (answer.is_discarded() || !answer.is_object()) {
    // Some servers answer in the form encoding unless told otherwise.
    answer = Json::object();
    // The match ignores case and checks only the prefix, so "; charset=utf-8" after the type still
    // matches. Keys and values are sanitized because they reach the answer and the error text. A
    // later duplicate key overwrites an earlier one.
    if (to_lower(content_type).starts_with("application/x-www-form-urlencoded")) {
      for (const auto& [k, v] : form_decode_pairs(body)) answer[sanitize_utf8(k)] = sanitize_utf8(v);
    }
  }
  const std::string error = field(answer, "error");
  const std::string access_token = field(answer, "access_token");
  // Any one of the three conditions fails the call, so a 200 reply that carries an error member is
  // still an error.
  if (status < 200 || status >= 300 || !error.empty() || access_token.empty()) {
    // Example: status 400 with error "invalid_client" and error_description "bad secret" gives
    // "The token server answered 400: invalid_client (bad secret).". A 200 reply with no token
    // gives "The token server answered 200 without an access token.".
    std::string detail = "The token server answered " + std::to_string(status);
    if (!error.empty()) {
      detail += ": " + error;
      const std::string description = field(answer, "error_description");
      if (!description.empty()) detail += " (" + description + ")";
    } else if (status >= 200 && status < 300) {
      detail += " without an access token";
    }
    return std::unexpected(token_server_error(detail + "."));
  }
  Json out = Json::object();
  out["accessToken"] = access_token;
  // A refresh_token that is empty or is not a string is left out, not copied as empty.
  if (const std::string refresh = field(answer, "refresh_token"); !refresh.empty()) out["refreshToken"] = refresh;
  if (const auto it = answer.find("expires_in"); it != answer.end()) {
    // A number, or a number written as text by some servers.
    double seconds = NAN;
    // With no end pointer, strtod reads the longest numeric prefix, so "3600s" gives 3600. Text
    // with no number gives 0, which the positive check drops.
    if (it->is_number())
      seconds = it->get<double>();
    else if (it->is_string())
      seconds = std::strtod(it->get<std::string>().c_str(), nullptr);
    // Past this, the whole seconds no longer fit the answer's integer.
    if (seconds >= 0x1p63) return std::unexpected(number_too_large("expires_in"));
    // NaN (an unreadable type), zero and negative values are dropped. Positive infinity, for
    // example from the text "1e999", has already been refused by the check above. The cast
    // truncates, so 3599.9 becomes 3599.
    if (std::isfinite(seconds) && seconds > 0) out["expiresIn"] = static_cast<std::int64_t>(seconds);
  }
  return out;
}

namespace {

// Owns the prepared request and the body receiver for one token transfer. setup_.request points
// into prepared_, so the object must not be copied, and prepared_ must not be replaced after
// construction.
class TokenJob final : public LoopJob {
 public:
  TokenJob(PreparedRequest prepared, const SendOptions& options) : prepared_(std::move(prepared)) {
    // Points at the member, not at the constructor argument, which has already been moved from.
    setup_.request = &prepared_;
    setup_.timeout_ms = options.limits.token_timeout_ms;
    // TLS verification is switched on here without consulting options; only the CA bundle, the
    // timeout and the redirect limit come from them.
    setup_.verify_tls = true;
    setup_.ca_info = options.ca_info;
    setup_.max_redirects = options.limits.max_redirects;
  }

  const TransferSetup& setup() const override { return setup_; }
  BodyReceiver& receiver() override { return body_; }
  // A receiver stop is reported as the size limit, because on_data of TokenBody is the receiver
  // this job hands out. Other transfer failures are mapped by from_failure.
  Result<Json> finish(const std::expected<TransferResult, TransferFailure>& result) override {
    if (!result) {
      if (result.error().kind == TransferFailure::Kind::ReceiverStopped) {
        return std::unexpected(token_server_error("The token server's answer is larger than 1 MB."));
      }
      return std::unexpected(from_failure(result.error()));
    }
    // Without a Content-Type header an empty string is passed, so a body that is not JSON is never
    // read as a form.
    const Header* type = find_header(result->head.headers, "Content-Type");
    return read_token_answer(result->head.status, type ? type->value : "", body_.text);
  }

 private:
  PreparedRequest prepared_;
  TransferSetup setup_;
  TokenBody body_;
};

}  // namespace

// Validates the request and its URL, then builds a POST with a form-encoded body and a JSON Accept
// header. A Basic Authorization header is added only when a client secret is present. The first
// failing step's error is returned unchanged, so a bad tokenUrl gives parse_url's 400.
Result<std::unique_ptr<LoopJob>> token_job(const Json& oauth2_token_request, const SendOptions& options) {
  auto request = parse_token_request(oauth2_token_request);
  if (!request) return std::unexpected(request.error());
  auto url = parse_url(request->token_url);
  if (!url) return std::unexpected(url.error());

  PreparedRequest prepared;
  prepared.method = "POST";
  prepared.url = std::move(*url);
  prepared.body.kind = BodyPlan::Kind::Bytes;
  prepared.body.bytes = form_encode_pairs(token_form(*request));
  prepared.headers.push_back({"Accept", "application/json"});
  prepared.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
  if (!request->client_secret.empty()) {
    prepared.headers.push_back({"Authorization", "Basic " + client_basic_credentials(*request)});
  }
  return std::make_unique<TokenJob>(std::move(prepared), options);
}

// The blocking form of token_job: build errors return at once, and otherwise the job runs under
// the given cancel flag.
Result<Json> fetch_token(const Json& oauth2_token_request, const SendOptions& options, const CancelFlag& cancel) {
  auto job = token_job(oauth2_token_request, options);
  if (!job) return std::unexpected(std::move(job.error()));
  return run_to_completion(std::move(*job), cancel);
}

}  // namespace quillon::outgoing
