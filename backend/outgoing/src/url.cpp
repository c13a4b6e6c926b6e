/*
 * Parses target URLs with libcurl's URL API into the Url struct, after local checks that refuse
 * control characters and any scheme but http or https. parse_url encodes spaces and checks the
 * scheme itself, then hands the text to curl_url_set. from_handle then reads back the scheme and
 * host in lower case, the port, path and query, and libcurl's rebuilt full text. append_query
 * edits an already parsed Url's text and parses the result again, so the same checks apply to it.
 */
#include "url.hpp"

#include <curl/curl.h>

#include <memory>

#include "codec.hpp"
#include "errors.hpp"
#include "quillon/curl_handles.hpp"

namespace quillon::outgoing {
namespace {

// Frees the libcurl-allocated string when the holder leaves scope, on early returns too; curl_free
// accepts a null pointer.
struct CurlString {
  char* p = nullptr;
  ~CurlString() { curl_free(p); }
};

std::string get_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  CurlString s;
  // An error and a missing part both give an empty string, so callers cannot tell them apart.
  if (curl_url_get(u, part, &s.p, flags) != CURLUE_OK || s.p == nullptr) return {};
  return s.p;
}

Result<Url> from_handle(CURLU* u) {
  Url out;
  out.scheme = to_lower(get_part(u, CURLUPART_SCHEME));
  if (out.scheme != "http" && out.scheme != "https") {
    return std::unexpected(bad_input("Only http and https URLs can be sent."));
  }
  out.host = to_lower(get_part(u, CURLUPART_HOST));
  if (out.host.empty()) return std::unexpected(bad_input("The URL has no host."));
  // Read without flags, the port is empty unless it was written in the URL. With
  // CURLU_DEFAULT_PORT, the next line falls back to the scheme's port.
  const std::string explicit_port = get_part(u, CURLUPART_PORT);
  out.default_port = explicit_port.empty();
  out.port = std::stol(get_part(u, CURLUPART_PORT, CURLU_DEFAULT_PORT));
  if (!explicit_port.empty() && out.port == (out.scheme == "https" ? 443 : 80)) out.default_port = true;
  out.path = get_part(u, CURLUPART_PATH);
  // A URL without a path gets "/", so path is never empty.
  if (out.path.empty()) out.path.assign(1, '/');
  out.query = get_part(u, CURLUPART_QUERY);
  // Holds libcurl's rebuilt URL, not the caller's input.
  out.text = get_part(u, CURLUPART_URL);
  return out;
}

}  // namespace

Result<Url> parse_url(std::string_view text) {
  // The explicit length 4 keeps the NUL in the set; a string_view built from the bare literal
  // would end before it.
  if (text.find_first_of(std::string_view("\r\n\t\0", 4)) != std::string_view::npos) {
    return std::unexpected(bad_input("The URL contains a line break, tab or NUL character."));
  }
  // Spaces typed into a path or query are sent encoded, as a browser does.
  std::string cleaned;
  cleaned.reserve(text.size());
  for (char c : trim(text)) {
    if (c == ' ')
      cleaned += "%20";
    else
      cleaned += c;
  }
  // The scheme is checked before libcurl sees the text. "example.com" (no colon) is refused, and
  // so is ":x" (colon first). "localhost:8080" is refused because its scheme reads as "localhost".
  const auto colon = cleaned.find(':');
  if (colon == std::string::npos || colon == 0) {
    return std::unexpected(bad_input("The URL must begin with http:// or https://."));
  }
  const std::string scheme = to_lower(cleaned.substr(0, colon));
  if (scheme != "http" && scheme != "https") {
    return std::unexpected(bad_input("Only http and https URLs can be sent; \"" + scheme + ":\" is refused."));
  }
  UrlHandle u(curl_url());
  if (!u) return std::unexpected(bad_input("The URL could not be read."));
  const CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, cleaned.c_str(), 0);
  if (rc != CURLUE_OK) {
    // The error text includes libcurl's own message for the return code.
    return std::unexpected(bad_input(std::string("The URL is not valid: ") + curl_url_strerror(rc) + "."));
  }
  // from_handle checks the scheme again, this time as libcurl normalised it.
  return from_handle(u.get());
}

Result<Url> append_query(const Url& url, std::string_view encoded_pair) {
  // By hand: libcurl's own append rewrites the escapes it is given.
  std::string text = url.text.substr(0, url.text.find('#'));
  if (!text.ends_with('?')) text += url.query.empty() && text.find('?') == std::string::npos ? '?' : '&';
  text += encoded_pair;
  return parse_url(text);
}

std::string last_path_segment(const Url& url) {
  // With no slash the whole path is the segment; a path ending in "/" gives an empty one. For
  // example "/files/a%20b.txt" gives "a b.txt".
  const auto slash = url.path.rfind('/');
  const std::string segment = slash == std::string::npos ? url.path : url.path.substr(slash + 1);
  return percent_decode(segment, false);
}

}  // namespace quillon::outgoing
