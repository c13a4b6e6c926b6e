// Target URLs: only http and https, parsed once by libcurl's own parser so
// what is signed is what is sent.
#pragma once

#include <string>
#include <string_view>

#include "quillon/outgoing.hpp"

namespace outgoing {

struct Url {
  std::string text;    // normalised, as handed to the transfer
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case; IPv6 in brackets
  long port = 0;       // explicit or the scheme's default
  bool defaultPort = true;
  std::string path;   // "/" at least, encoded as sent
  std::string query;  // without "?", encoded as sent; empty when none
};

// 400 for anything but an absolute http or https URL.
Result<Url> parseUrl(std::string_view text);

// `encodedPair` ("name=value", already encoded) added to the query.
Result<Url> appendQuery(const Url& url, std::string_view encodedPair);

// The last path segment, decoded; empty when the path ends in "/".
std::string lastPathSegment(const Url& url);

}  // namespace outgoing
