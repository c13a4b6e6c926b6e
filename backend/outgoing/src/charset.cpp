/*
 * Detects a textual Content-Type whose charset parameter names something other than UTF-8, and
 * converts bytes from such a charset to UTF-8 with iconv. The result of foreign_text_charset is
 * the charset name to pass to to_utf8; nullopt means the bytes need no conversion.
 */
#include "charset.hpp"

#include <iconv.h>

#include <cerrno>

#include "codec.hpp"

namespace quillon::outgoing {

namespace {

bool is_textual(std::string_view media_type) {
  const std::string type = to_lower(media_type);
  if (type.starts_with("text/")) return true;
  static constexpr std::string_view kTextual[] = {"application/json", "application/xml", "application/javascript",
                                                  "application/ecmascript", "application/x-www-form-urlencoded"};
  for (auto t : kTextual) {
    if (type == t) return true;
  }
  return type.ends_with("+json") || type.ends_with("+xml");
}

}  // namespace

std::optional<std::string> foreign_text_charset(std::string_view content_type) {
  const auto semicolon = content_type.find(';');
  // With no ';' there are no parameters, so there is no charset to find.
  if (semicolon == std::string_view::npos || !is_textual(trim(content_type.substr(0, semicolon)))) {
    return std::nullopt;
  }
  std::string_view rest = content_type.substr(semicolon + 1);
  while (!rest.empty()) {
    const auto next = rest.find(';');
    const std::string param = trim(rest.substr(0, next));
    rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
    const auto eq = param.find('=');
    // Parameters without '=' or with another name are skipped; the first charset parameter
    // decides.
    if (eq == std::string::npos || !iequals(trim(std::string_view(param).substr(0, eq)), "charset")) continue;
    std::string value = trim(std::string_view(param).substr(eq + 1));
    // charset="ISO-8859-1" becomes ISO-8859-1.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.empty() || iequals(value, "utf-8") || iequals(value, "utf8")) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::optional<Converted> to_utf8(std::string_view bytes, const std::string& charset) {
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  Converted converted;
  std::string& out = converted.text;
  out.reserve(bytes.size() + bytes.size() / 2);
  char buffer[16 * 1024];
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  while (in_left > 0) {
    char* write = buffer;
    std::size_t out_left = sizeof buffer;
    // iconv advances `in` and lowers `in_left` itself, and whatever it wrote before stopping is
    // kept.
    const std::size_t done = iconv(cd, &in, &in_left, &write, &out_left);
    out.append(buffer, static_cast<std::size_t>(write - buffer));
    if (done != static_cast<std::size_t>(-1)) continue;
    // The output buffer filled up; the next pass starts with an empty one.
    if (errno == E2BIG) continue;
    converted.exact = false;
    if (errno == EINVAL) break;  // cut inside a character: the display limit did that
    // Any other error is taken as a byte that cannot be read: U+FFFD goes out and one input byte
    // is skipped before converting again.
    out += "\xEF\xBF\xBD";       // EILSEQ
    ++in;
    --in_left;
  }
  iconv_close(cd);
  return converted;
}

}  // namespace quillon::outgoing
