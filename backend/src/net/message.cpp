/*
 * Builds and reads the plain request and response values. It covers header lookup and query
 * parsing on Request and the joined body of a pieced Response. It also holds the constructors for
 * JSON, empty and error answers, the last of which writes a JSON body with title, detail and
 * message.
 */
#include "net/message.hpp"

#include <boost/beast/http/status.hpp>
#include <nlohmann/json.hpp>

namespace quillon::net {

std::optional<std::string_view> Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

std::string Response::body_text() const {
  if (pieces.empty()) return body;
  std::string text;
  for (const auto& piece : pieces) text += *piece;
  return text;
}

// Splits the query on '&' and each pair at its first '=', percent-decoding keys and values. A key
// that fails to decode is skipped, a matching key without '=' gives an empty string, and a
// matching value that fails to decode is passed over for a later one. Example: in "a=1&b&a=2", "a"
// gives "1" and "b" gives "".
std::optional<std::string> Request::query_param(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    auto eq = pair.find('=');
    auto key = percent_decode(pair.substr(0, eq), true);
    if (!key || *key != name) continue;
    if (eq == std::string_view::npos) return std::string{};
    auto value = percent_decode(pair.substr(eq + 1), true);
    if (value) return value;
  }
  return std::nullopt;
}

std::string_view reason_phrase(unsigned status) {
  auto text = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
  return {text.data(), text.size()};
}

Response json_response(unsigned status, std::string body) {
  Response r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

Response empty_response(unsigned status) {
  Response r;
  r.status = status;
  r.content_type.clear();
  return r;
}

Response error_response(unsigned status, std::string_view detail, std::string_view title) {
  nlohmann::ordered_json body;
  // Example: error_response(403, "x") gives {"title":"Forbidden","detail":"x","message":"x"}, with
  // keys in that order because ordered_json keeps insertion order.
  body["title"] = std::string(title.empty() ? reason_phrase(status) : title);
  body["detail"] = std::string(detail);
  body["message"] = std::string(detail);
  // Replacement keeps a detail that quotes caller input from failing to serialise.
  return json_response(status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace quillon::net
