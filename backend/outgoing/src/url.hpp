// Target URLs: only http and https, parsed once by libcurl's own parser so
// what is signed is what is sent.
#pragma once

#include <string>
#include <string_view>

#include "quillon/outgoing.hpp"

namespace quillon::outgoing {

struct Url {
  std::string text;    // normalised, as handed to the transfer
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case; IPv6 in brackets
  long port = 0;       // explicit or the scheme's default
  bool default_port = true;
  std::string path;   // "/" at least, encoded as sent
  std::string query;  // without "?", encoded as sent; empty when none
};

// 400 for anything but an absolute http or https URL.
Result<Url> parse_url(std::string_view text);

// `encoded_pair` ("name=value", already encoded) added to the query.
Result<Url> append_query(const Url& url, std::string_view encoded_pair);

// The last path segment, decoded; empty when the path ends in "/".
std::string last_path_segment(const Url& url);

}  // namespace quillon::outgoing
