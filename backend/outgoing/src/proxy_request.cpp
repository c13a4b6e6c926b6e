/*
 * Reads the JSON body of a proxied send into a ProxyRequest, one field at a time, and stops at the
 * first field that fails with a bad_input error naming it. The helpers treat an absent field and a
 * null field alike, as unset, and fall back to a default. A value of the wrong JSON type is
 * rejected. Body type and HTTP version names map to enums, with an empty name meaning the default.
 * Numeric limits are clamped into range rather than refused.
 */
#include "proxy_request.hpp"

#include <algorithm>
#include <cmath>

#include "errors.hpp"

namespace quillon::outgoing {
namespace {

// Absent or null gives an empty optional, which is not an error; the caller decides whether the
// field is required.
Result<std::optional<std::string>> optional_string(const Json& json, const char* field) {
  const auto it = json.find(field);
  if (it == json.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return std::unexpected(bad_input(std::string("\"") + field + "\" must be a string."));
  return std::optional<std::string>(it->get<std::string>());
}

// The isfinite check runs only after is_number has passed, so NaN and infinity are refused while
// integers and fractions are both accepted.
Result<double> optional_number(const Json& json, const char* field, double fallback) {
  const auto it = json.find(field);
  if (it == json.end() || it->is_null()) return fallback;
  if (!it->is_number() || !std::isfinite(it->get<double>())) {
    return std::unexpected(bad_input(std::string("\"") + field + "\" must be a number."));
  }
  return it->get<double>();
}

Result<bool> optional_bool(const Json& json, const char* field, bool fallback) {
  const auto it = json.find(field);
  if (it == json.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) return std::unexpected(bad_input(std::string("\"") + field + "\" must be true or false."));
  return it->get<bool>();
}

// An empty name, which is what an absent or null "bodyType" becomes through value_or(""), means no
// body.
std::optional<BodyType> body_type_of(const std::string& text) {
  if (text.empty() || text == "none") return BodyType::None;
  if (text == "raw-json") return BodyType::RawJson;
  if (text == "raw-text") return BodyType::RawText;
  if (text == "form-data") return BodyType::FormData;
  if (text == "urlencoded") return BodyType::Urlencoded;
  if (text == "binary") return BodyType::Binary;
  return std::nullopt;
}

// As with body types, an empty name means HTTP/1.1.
std::optional<HttpVersion> http_version_of(const std::string& text) {
  if (text.empty() || text == "HTTP/1.1") return HttpVersion::Http11;
  if (text == "HTTP/2") return HttpVersion::Http2;
  if (text == "HTTP/3") return HttpVersion::Http3;
  return std::nullopt;
}

}  // namespace

Result<ProxyRequest> parse_proxy_request(const Json& json) {
  if (!json.is_object()) return std::unexpected(bad_input("The request body must be a JSON object."));
  ProxyRequest out;

  auto method = optional_string(json, "method");
  if (!method) return std::unexpected(method.error());
  // A missing method and an invalid one give the same message.
  if (!method->has_value() || !is_token(**method)) {
    return std::unexpected(bad_input("\"method\" must be an HTTP method name."));
  }
  out.method = **method;

  auto url = optional_string(json, "url");
  if (!url) return std::unexpected(url.error());
  // An empty string counts as missing; the URL's syntax is not checked here.
  if (!url->has_value() || (*url)->empty()) return std::unexpected(bad_input("\"url\" is missing."));
  out.url = **url;

  if (const auto it = json.find("headers"); it != json.end() && !it->is_null()) {
    if (!it->is_object()) return std::unexpected(bad_input("\"headers\" must be an object of names and values."));
    for (const auto& [name, value] : it->items()) {
      if (!value.is_string()) {
        return std::unexpected(bad_input("The value of the header \"" + name + "\" must be a string."));
      }
      // A header name must pass is_token.
      if (!is_token(name)) {
        return std::unexpected(bad_input("\"" + name + "\" is not a valid header name."));
      }
      const auto text = value.get<std::string>();
      // Values with a line break or NUL are refused, as they could split or end a header line.
      if (has_line_break_or_nul(text)) {
        return std::unexpected(
            bad_input("The value of the header \"" + name + "\" contains a line break or NUL character."));
      }
      out.headers.push_back({name, text});
    }
  }

  auto body = optional_string(json, "body");
  if (!body) return std::unexpected(body.error());
  // The body may stay absent whatever bodyType says; the two are not checked against each other
  // here.
  out.body = std::move(*body);

  auto body_type = optional_string(json, "bodyType");
  if (!body_type) return std::unexpected(body_type.error());
  const auto type = body_type_of(body_type->value_or(""));
  // Dereferencing body_type is sound here: when the field is unset, value_or("") maps to None, so
  // this branch is reached only with a value present.
  if (!type) return std::unexpected(bad_input("\"" + **body_type + "\" is not a known body type."));
  out.body_type = *type;

  if (const auto it = json.find("auth"); it != json.end() && !it->is_null()) {
    if (!it->is_object()) return std::unexpected(bad_input("\"auth\" must be an object."));
    // Only its being an object is checked here; its contents are copied as they are.
    out.auth = *it;
  }

  auto version = optional_string(json, "httpVersion");
  if (!version) return std::unexpected(version.error());
  const auto http_version = http_version_of(version->value_or(""));
  // As at the body type, this branch implies the version field holds a value.
  if (!http_version) return std::unexpected(bad_input("\"" + **version + "\" is not a known HTTP version."));
  out.http_version = *http_version;

  auto timeout = optional_number(json, "timeoutMs", 0);
  if (!timeout) return std::unexpected(timeout.error());
  // A timeout of zero or less becomes 0, meaning none. Fractions are truncated, so 1500.9 becomes
  // 1500, and anything above the largest 32-bit signed value is clamped to it.
  out.timeout_ms = *timeout > 0 ? static_cast<long>(std::min(*timeout, 2147483647.0)) : 0;

  auto max_response = optional_number(json, "maxResponseSizeMb", 0);
  if (!max_response) return std::unexpected(max_response.error());
  // A negative size becomes 0, meaning any size.
  out.max_response_size_mb = std::max(*max_response, 0.0);

  // The display limit defaults to 30 when absent, and a negative value becomes 0.
  auto max_display = optional_number(json, "maxDisplaySizeMb", 30);
  if (!max_display) return std::unexpected(max_display.error());
  out.max_display_size_mb = std::max(*max_display, 0.0);

  auto verify = optional_bool(json, "sslVerification", true);
  if (!verify) return std::unexpected(verify.error());
  out.ssl_verification = *verify;

  auto no_cache = optional_bool(json, "sendNoCacheHeader", false);
  if (!no_cache) return std::unexpected(no_cache.error());
  out.send_no_cache_header = *no_cache;

  return out;
}

}  // namespace quillon::outgoing
