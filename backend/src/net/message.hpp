// Plain request and response values shared by the transport and the handlers,
// so handlers stay functions that tests can call without a socket.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillon/pieces.hpp"
#include "quillon/text.hpp"

namespace quillon::net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;  // upper case, as sent
  std::string target;  // path and query, as sent
  std::string path;    // target without the query
  std::string query;   // raw query text after '?', empty when none
  HeaderList headers;
  std::string body;

  // First header of that name (names compare case-insensitively).
  std::optional<std::string_view> header(std::string_view name) const;
  // Percent-decoded value of the first query parameter of that name.
  std::optional<std::string> query_param(std::string_view name) const;
};

struct Response {
  unsigned status = 200;
  std::string content_type = "application/json";
  HeaderList headers;  // extra headers; CORS headers are added by the transport
  std::string body;
  // A body kept elsewhere in pieces (the rows of a listing, kept between
  // calls), sent one after another without a copy; when there are any, they
  // are the body and `body` is not read.
  TextPieces pieces;

  // The whole body in one text (the pieces joined, when there are any).
  std::string body_text() const;
};

Response json_response(unsigned status, std::string body);
Response empty_response(unsigned status = 204);
// The one shape of every failed answer: {"title", "detail", "message"}; the title
// is the status's reason phrase unless one is given.
Response error_response(unsigned status, std::string_view detail, std::string_view title = {});

std::string_view reason_phrase(unsigned status);
using text::iequals;
using text::percent_decode;

}  // namespace quillon::net
