#include "token.hpp"

#include <cmath>

#include "client.hpp"
#include "errors.hpp"
#include "url.hpp"

namespace outgoing {
namespace {

constexpr std::uint64_t kMaxTokenAnswerBytes = 1024 * 1024;

class TokenBody final : public BodyReceiver {
 public:
  void onStart(const ResponseHead&) override {}
  bool onData(std::string_view bytes) override {
    if (text.size() + bytes.size() > kMaxTokenAnswerBytes) return false;
    text.append(bytes);
    return true;
  }
  std::string text;
};

std::string field(const Json& json, const char* name) {
  const auto it = json.find(name);
  return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Error tokenServerError(std::string detail) { return Error{502, "Token request failed", std::move(detail)}; }

}  // namespace

Result<TokenRequest> parseTokenRequest(const Json& json) {
  if (!json.is_object()) return std::unexpected(badInput("The request body must be a JSON object."));
  TokenRequest out;
  out.tokenUrl = field(json, "tokenUrl");
  out.clientId = field(json, "clientId");
  out.clientSecret = field(json, "clientSecret");
  out.scope = field(json, "scope");
  out.grantType = field(json, "grantType");
  out.username = field(json, "username");
  out.userPassword = field(json, "userPassword");
  if (out.grantType.empty()) out.grantType = "client_credentials";
  if (out.tokenUrl.empty()) return std::unexpected(badInput("The token URL is missing."));
  if (out.clientId.empty()) return std::unexpected(badInput("The client ID is missing."));
  if (out.grantType == "authorization_code") {
    return std::unexpected(
        badInput("The Authorization Code grant needs an interactive sign-in in a browser, which is not supported. "
                 "Use the Client Credentials or Password grant."));
  }
  if (out.grantType != "client_credentials" && out.grantType != "password") {
    return std::unexpected(badInput("The grant type \"" + out.grantType + "\" is not supported."));
  }
  return out;
}

std::vector<Pair> tokenForm(const TokenRequest& request) {
  std::vector<Pair> form{{"grant_type", request.grantType}};
  if (request.grantType == "password") {
    form.emplace_back("username", request.username);
    form.emplace_back("password", request.userPassword);
  }
  if (!request.scope.empty()) form.emplace_back("scope", request.scope);
  if (request.clientSecret.empty()) form.emplace_back("client_id", request.clientId);
  return form;
}

std::string clientBasicCredentials(const TokenRequest& request) {
  return base64Encode(formEncode(request.clientId) + ":" + formEncode(request.clientSecret));
}

Result<Json> readTokenAnswer(long status, const std::string& contentType, const std::string& body) {
  Json answer = Json::parse(body, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) {
    // Some servers answer in the form encoding unless told otherwise.
    answer = Json::object();
    if (toLower(contentType).starts_with("application/x-www-form-urlencoded")) {
      for (const auto& [k, v] : formDecodePairs(body)) answer[sanitizeUtf8(k)] = sanitizeUtf8(v);
    }
  }
  const std::string error = field(answer, "error");
  const std::string accessToken = field(answer, "access_token");
  if (status < 200 || status >= 300 || !error.empty() || accessToken.empty()) {
    std::string detail = "The token server answered " + std::to_string(status);
    if (!error.empty()) {
      detail += ": " + error;
      const std::string description = field(answer, "error_description");
      if (!description.empty()) detail += " (" + description + ")";
    } else if (status >= 200 && status < 300) {
      detail += " without an access token";
    }
    return std::unexpected(tokenServerError(detail + "."));
  }
  Json out = Json::object();
  out["accessToken"] = accessToken;
  if (const std::string refresh = field(answer, "refresh_token"); !refresh.empty()) out["refreshToken"] = refresh;
  if (const auto it = answer.find("expires_in"); it != answer.end()) {
    // A number, or a number written as text by some servers.
    double seconds = NAN;
    if (it->is_number())
      seconds = it->get<double>();
    else if (it->is_string())
      seconds = std::strtod(it->get<std::string>().c_str(), nullptr);
    if (std::isfinite(seconds) && seconds > 0) out["expiresIn"] = static_cast<std::int64_t>(seconds);
  }
  return out;
}

Result<Json> fetchToken(const Json& oauth2TokenRequest, const SendOptions& options, const CancelFlag& cancel) {
  auto request = parseTokenRequest(oauth2TokenRequest);
  if (!request) return std::unexpected(request.error());
  auto url = parseUrl(request->tokenUrl);
  if (!url) return std::unexpected(url.error());

  PreparedRequest prepared;
  prepared.method = "POST";
  prepared.url = std::move(*url);
  prepared.body.kind = BodyPlan::Kind::Bytes;
  prepared.body.bytes = formEncodePairs(tokenForm(*request));
  prepared.headers.push_back({"Accept", "application/json"});
  prepared.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
  if (!request->clientSecret.empty()) {
    prepared.headers.push_back({"Authorization", "Basic " + clientBasicCredentials(*request)});
  }

  TransferSetup setup;
  setup.request = &prepared;
  setup.timeoutMs = options.limits.tokenTimeoutMs;
  setup.verifyTls = true;
  setup.caInfo = options.caInfo;
  setup.maxRedirects = options.limits.maxRedirects;

  TokenBody body;
  auto result = perform(setup, body, cancel);
  if (!result) {
    if (result.error().kind == TransferFailure::Kind::ReceiverStopped) {
      return std::unexpected(tokenServerError("The token server's answer is larger than 1 MB."));
    }
    return std::unexpected(fromFailure(result.error()));
  }
  const Header* type = findHeader(result->head.headers, "Content-Type");
  return readTokenAnswer(result->head.status, type ? type->value : "", body.text);
}

}  // namespace outgoing
