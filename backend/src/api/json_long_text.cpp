// A request whose one long string member (a send's body) is read apart: the
// general parser builds a string a byte at a time, which for a body of
// megabytes outweighs everything else the call does.
#include <string>

#include "api/json_input.hpp"
#include "quillon/text.hpp"

namespace quillon::api {

namespace {

using Json = nlohmann::ordered_json;

// Shorter texts go through the general parser alone.
constexpr std::size_t kLongText = 64 * 1024;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view t, std::size_t i) {
  while (i < t.size() && is_space(t[i])) ++i;
  return i;
}

// The index just past the string token that starts at `i` (a quote), or npos.
std::size_t string_end(std::string_view t, std::size_t i) {
  for (++i; i < t.size(); ++i) {
    if (t[i] == '\\') {
      ++i;
    } else if (t[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// Past the value at `i`, nested or not; its checks are the general parser's.
std::size_t value_end(std::string_view t, std::size_t i) {
  std::size_t depth = 0;
  while (i < t.size()) {
    const char c = t[i];
    if (c == '"') {
      i = string_end(t, i);
      if (i == std::string_view::npos) return i;
      if (depth == 0) return i;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return i;
      if (--depth == 0) return i + 1;
    } else if (depth == 0 && (c == ',' || is_space(c))) {
      return i;
    }
    ++i;
  }
  return depth == 0 ? i : std::string_view::npos;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::uint32_t> hex4(std::string_view t, std::size_t at) {
  if (at + 4 > t.size()) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const int d = hex_digit(t[at + k]);
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(d);
  }
  return value;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The text of the string token t[begin, end) (quotes included), or none where
// the general parser would refuse it: a control character, a bad escape, a
// lone surrogate, ill-formed UTF-8.
std::optional<std::string> decode_string(std::string_view t, std::size_t begin, std::size_t end) {
  std::string out;
  out.reserve(end - begin);
  std::size_t i = begin + 1;
  const std::size_t last = end - 1;  // the closing quote
  while (i < last) {
    const std::size_t run = text::json_plain_run(t.substr(0, last), i);
    out.append(t.data() + i, run);
    i += run;
    if (i >= last) break;
    const auto c = static_cast<unsigned char>(t[i]);
    if (c >= 0x80) {
      const std::size_t length = text::utf8_sequence_length(t.substr(0, last), i);
      if (length == 0) return std::nullopt;
      out.append(t.data() + i, length);
      i += length;
      continue;
    }
    if (c != '\\' || i + 1 >= last) return std::nullopt;  // a control character or a stray quote
    const char e = t[i + 1];
    i += 2;
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto cp = hex4(t.substr(0, last), i);
        if (!cp) return std::nullopt;
        i += 4;
        if (*cp >= 0xDC00 && *cp <= 0xDFFF) return std::nullopt;
        if (*cp >= 0xD800 && *cp <= 0xDBFF) {
          if (i + 6 > last || t[i] != '\\' || t[i + 1] != 'u') return std::nullopt;
          auto low = hex4(t.substr(0, last), i + 2);
          if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
          i += 6;
          *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
        }
        append_utf8(out, *cp);
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

// Where the string value of the outermost object's member `name` lies, when
// it is one long string named once; none sends the text to the general parser.
struct Span {
  std::size_t begin, end;
};
std::optional<Span> long_member(std::string_view t, std::string_view name) {
  std::size_t i = skip_space(t, 0);
  if (i >= t.size() || t[i] != '{') return std::nullopt;
  std::optional<Span> found;
  i = skip_space(t, i + 1);
  if (i < t.size() && t[i] == '}') return std::nullopt;
  for (;;) {
    if (i >= t.size() || t[i] != '"') return std::nullopt;
    const std::size_t key_end = string_end(t, i);
    if (key_end == std::string_view::npos) return std::nullopt;
    const std::string_view key = t.substr(i + 1, key_end - i - 2);
    // An escaped key may spell the same name: the general parser decides then.
    if (key.find('\\') != std::string_view::npos) return std::nullopt;
    i = skip_space(t, key_end);
    if (i >= t.size() || t[i] != ':') return std::nullopt;
    i = skip_space(t, i + 1);
    const std::size_t value_begin = i;
    i = value_end(t, i);
    if (i == std::string_view::npos) return std::nullopt;
    if (key == name) {
      if (found || t[value_begin] != '"' || i - value_begin < kLongText) return std::nullopt;
      found = Span{value_begin, i};
    }
    i = skip_space(t, i);
    if (i >= t.size()) return std::nullopt;
    if (t[i] == '}') break;
    if (t[i] != ',') return std::nullopt;
    i = skip_space(t, i + 1);
  }
  return found;
}

}  // namespace

Outcome<Json> parse_json_with_long_text(std::string_view text, std::string_view name) {
  if (auto span = long_member(text, name)) {
    if (auto decoded = decode_string(text, span->begin, span->end)) {
      std::string rest;
      rest.reserve(text.size() - (span->end - span->begin) + 2);
      rest.append(text.substr(0, span->begin)).append("\"\"").append(text.substr(span->end));
      if (auto value = parse_json(rest); value && value->is_object()) {
        (*value)[std::string(name)] = std::move(*decoded);
        return value;
      }
    }
  }
  // Anything unusual, a refusal included: the general parser, whose errors name the byte.
  return parse_json(text);
}

}  // namespace quillon::api
