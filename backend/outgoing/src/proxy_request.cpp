#include "proxy_request.hpp"

#include <algorithm>
#include <cmath>

#include "errors.hpp"

namespace outgoing {
namespace {

Result<std::optional<std::string>> optionalString(const Json& json, const char* field) {
  const auto it = json.find(field);
  if (it == json.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return std::unexpected(badInput(std::string("\"") + field + "\" must be a string."));
  return std::optional<std::string>(it->get<std::string>());
}

Result<double> optionalNumber(const Json& json, const char* field, double fallback) {
  const auto it = json.find(field);
  if (it == json.end() || it->is_null()) return fallback;
  if (!it->is_number() || !std::isfinite(it->get<double>())) {
    return std::unexpected(badInput(std::string("\"") + field + "\" must be a number."));
  }
  return it->get<double>();
}

Result<bool> optionalBool(const Json& json, const char* field, bool fallback) {
  const auto it = json.find(field);
  if (it == json.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) return std::unexpected(badInput(std::string("\"") + field + "\" must be true or false."));
  return it->get<bool>();
}

std::optional<BodyType> bodyTypeOf(const std::string& text) {
  if (text.empty() || text == "none") return BodyType::None;
  if (text == "raw-json") return BodyType::RawJson;
  if (text == "raw-text") return BodyType::RawText;
  if (text == "form-data") return BodyType::FormData;
  if (text == "urlencoded") return BodyType::Urlencoded;
  if (text == "binary") return BodyType::Binary;
  return std::nullopt;
}

std::optional<HttpVersion> httpVersionOf(const std::string& text) {
  if (text.empty() || text == "HTTP/1.1") return HttpVersion::Http11;
  if (text == "HTTP/2") return HttpVersion::Http2;
  if (text == "HTTP/3") return HttpVersion::Http3;
  return std::nullopt;
}

}  // namespace

Result<ProxyRequest> parseProxyRequest(const Json& json) {
  if (!json.is_object()) return std::unexpected(badInput("The request body must be a JSON object."));
  ProxyRequest out;

  auto method = optionalString(json, "method");
  if (!method) return std::unexpected(method.error());
  if (!method->has_value() || !isToken(**method)) {
    return std::unexpected(badInput("\"method\" must be an HTTP method name."));
  }
  out.method = **method;

  auto url = optionalString(json, "url");
  if (!url) return std::unexpected(url.error());
  if (!url->has_value() || (*url)->empty()) return std::unexpected(badInput("\"url\" is missing."));
  out.url = **url;

  if (const auto it = json.find("headers"); it != json.end() && !it->is_null()) {
    if (!it->is_object()) return std::unexpected(badInput("\"headers\" must be an object of names and values."));
    for (const auto& [name, value] : it->items()) {
      if (!value.is_string()) {
        return std::unexpected(badInput("The value of the header \"" + name + "\" must be a string."));
      }
      if (!isToken(name)) {
        return std::unexpected(badInput("\"" + name + "\" is not a valid header name."));
      }
      const auto text = value.get<std::string>();
      if (hasLineBreakOrNul(text)) {
        return std::unexpected(
            badInput("The value of the header \"" + name + "\" contains a line break or NUL character."));
      }
      out.headers.push_back({name, text});
    }
  }

  auto body = optionalString(json, "body");
  if (!body) return std::unexpected(body.error());
  out.body = std::move(*body);

  auto bodyType = optionalString(json, "bodyType");
  if (!bodyType) return std::unexpected(bodyType.error());
  const auto type = bodyTypeOf(bodyType->value_or(""));
  if (!type) return std::unexpected(badInput("\"" + **bodyType + "\" is not a known body type."));
  out.bodyType = *type;

  if (const auto it = json.find("auth"); it != json.end() && !it->is_null()) {
    if (!it->is_object()) return std::unexpected(badInput("\"auth\" must be an object."));
    out.auth = *it;
  }

  auto version = optionalString(json, "httpVersion");
  if (!version) return std::unexpected(version.error());
  const auto httpVersion = httpVersionOf(version->value_or(""));
  if (!httpVersion) return std::unexpected(badInput("\"" + **version + "\" is not a known HTTP version."));
  out.httpVersion = *httpVersion;

  auto timeout = optionalNumber(json, "timeoutMs", 0);
  if (!timeout) return std::unexpected(timeout.error());
  out.timeoutMs = *timeout > 0 ? static_cast<long>(std::min(*timeout, 2147483647.0)) : 0;

  auto maxResponse = optionalNumber(json, "maxResponseSizeMb", 0);
  if (!maxResponse) return std::unexpected(maxResponse.error());
  out.maxResponseSizeMb = std::max(*maxResponse, 0.0);

  auto maxDisplay = optionalNumber(json, "maxDisplaySizeMb", 30);
  if (!maxDisplay) return std::unexpected(maxDisplay.error());
  out.maxDisplaySizeMb = std::max(*maxDisplay, 0.0);

  auto verify = optionalBool(json, "sslVerification", true);
  if (!verify) return std::unexpected(verify.error());
  out.sslVerification = *verify;

  auto noCache = optionalBool(json, "sendNoCacheHeader", false);
  if (!noCache) return std::unexpected(noCache.error());
  out.sendNoCacheHeader = *noCache;

  return out;
}

}  // namespace outgoing
