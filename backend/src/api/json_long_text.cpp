// A request whose one long string member (a send's body) is read apart: the
// general parser builds a string a byte at a time, which for a body of
// megabytes outweighs everything else the call does.
#include <cstring>
#include <optional>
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
// Found by blocks: the next quote, and whether a backslash comes before it.
std::size_t string_end(std::string_view t, std::size_t i) {
  const char* const base = t.data();
  const char* const end = base + t.size();
  const char* p = base + i + 1;
  const char* quote = nullptr;
  while (p <= end) {
    if (quote == nullptr || quote < p) {
      quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
      if (quote == nullptr) return std::string_view::npos;
    }
    const auto* slash = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(quote - p)));
    if (slash == nullptr) return static_cast<std::size_t>(quote - base) + 1;
    p = slash + 2;  // past the escaped byte, which may be a quote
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

struct Decoded {
  std::string text;
  std::size_t end;  // just past the closing quote
};

// The string token that starts at t[begin] (a quote), decoded as its end is
// found, in one pass: runs that need no decoding are found a word at a time
// and copied whole. None where the general parser would refuse it: a control
// character, a bad escape, a lone surrogate, ill-formed UTF-8, no end.
std::optional<Decoded> decode_string(std::string_view t, std::size_t begin) {
  std::string out;
  // The rest of the text bounds it: one block, never grown through copies.
  out.reserve(t.size() - begin);
  std::size_t i = begin + 1;
  for (;;) {
    const std::size_t run = text::json_plain_run(t, i);
    out.append(t.data() + i, run);
    i += run;
    if (i >= t.size()) return std::nullopt;
    const auto c = static_cast<unsigned char>(t[i]);
    if (c == '"') {
      if (out.capacity() > 2 * out.size()) out.shrink_to_fit();  // more text came after it than in it
      return Decoded{std::move(out), i + 1};
    }
    if (c >= 0x80) {
      const std::size_t length = text::utf8_sequence_length(t, i);
      if (length == 0) return std::nullopt;
      out.append(t.data() + i, length);
      i += length;
      continue;
    }
    if (c != '\\' || i + 1 >= t.size()) return std::nullopt;  // a control character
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
        auto cp = hex4(t, i);
        if (!cp) return std::nullopt;
        i += 4;
        if (*cp >= 0xDC00 && *cp <= 0xDFFF) return std::nullopt;
        if (*cp >= 0xD800 && *cp <= 0xDBFF) {
          if (i + 6 > t.size() || t[i] != '\\' || t[i + 1] != 'u') return std::nullopt;
          auto low = hex4(t, i + 2);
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
}

// Where the string value of the outermost object's member `name` lies and
// its text, when it is one long string named once; none sends the text to the
// general parser.
struct Found {
  std::size_t begin, end;
  std::string text;
};
std::optional<Found> long_member(std::string_view t, std::string_view name) {
  std::size_t i = skip_space(t, 0);
  if (i >= t.size() || t[i] != '{') return std::nullopt;
  std::optional<Found> found;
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
    if (key == name) {
      if (found || i >= t.size() || t[i] != '"') return std::nullopt;
      auto decoded = decode_string(t, i);
      if (!decoded || decoded->end - i < kLongText) return std::nullopt;
      found = Found{i, decoded->end, std::move(decoded->text)};
      i = decoded->end;
    } else {
      i = value_end(t, i);
      if (i == std::string_view::npos) return std::nullopt;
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
  if (auto found = long_member(text, name)) {
    std::string rest;
    rest.reserve(text.size() - (found->end - found->begin) + 2);
    rest.append(text.substr(0, found->begin)).append("\"\"").append(text.substr(found->end));
    if (auto value = parse_json(rest); value && value->is_object()) {
      (*value)[std::string(name)] = std::move(found->text);
      return value;
    }
  }
  // Anything unusual, a refusal included: the general parser, whose errors name the byte.
  return parse_json(text);
}

}  // namespace quillon::api
