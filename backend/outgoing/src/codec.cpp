/*
 * Text codecs for outgoing requests: base64 through OpenSSL's block functions, percent and form
 * encoding, form pair parsing, data URL parsing, size estimates for JSON escaping, and case and
 * whitespace helpers. parse_data_url chains percent_decode into base64_decode. base64_decode tries
 * the strict form first and falls back to a lenient pass.
 */
#include "codec.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

namespace quillon::outgoing {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool is_unreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

void append_escaped(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

using text::utf8_sequence_length;

}  // namespace

std::string base64_encode(std::string_view bytes) {
  // Four letters per started group of three bytes: 5 bytes take 8 letters.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  // n counts the letters written.
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string base64_url_encode(std::string_view bytes) {
  // URL-safe form: padding dropped, '+' becomes '-' and '/' becomes '_'.
  std::string out = base64_encode(bytes);
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+')
      c = '-';
    else if (c == '/')
      c = '_';
  }
  return out;
}

namespace {

bool is_base64_letter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Text in the standard form (whole groups of four, no other letters, at most
// two '=' at the end), as this service writes it: decoded without a copy.
std::optional<std::string> decode_standard(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  const std::string_view letters = text.substr(0, text.size() - pad);
  if (!std::all_of(letters.begin(), letters.end(),
                   [](char c) { return is_base64_letter(static_cast<unsigned char>(c)); })) {
    return std::nullopt;
  }
  // EVP_DecodeBlock counts padding as decoded zero bytes, so `pad` is taken off: "TWE=" gives n =
  // 3 and pad = 1, leaving 2 bytes.
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
  if (auto standard = decode_standard(text)) return standard;
  std::string clean;
  clean.reserve(text.size() + 3);
  // The lenient pass accepts URL-safe letters and skips whitespace.
  for (char c : text) {
    if (c == '-')
      c = '+';
    else if (c == '_')
      c = '/';
    else if (c == '\r' || c == '\n' || c == ' ' || c == '\t')
      continue;
    clean += c;
  }
  while (!clean.empty() && clean.back() == '=') clean.pop_back();
  // One letter left over cannot hold a whole byte.
  if (clean.size() % 4 == 1) return std::nullopt;
  for (char c : clean) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/') return std::nullopt;
  }
  // Padding is restored to whole groups: 6 letters get 2 '='.
  const std::size_t pad = (4 - clean.size() % 4) % 4;
  clean.append(pad, '=');
  std::string out(clean.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

std::string percent_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    // Only RFC 3986 unreserved bytes pass unescaped, so a space becomes %20.
    if (is_unreserved(c))
      out += static_cast<char>(c);
    else
      append_escaped(out, c);
  }
  return out;
}

std::string percent_decode(std::string_view text, bool plus_as_space) {
  return *quillon::text::percent_decode(text, plus_as_space, quillon::text::BadEscape::keep);
}

std::string form_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    // Form encoding keeps '*', turns a space into '+' and escapes '~': "a b~" gives "a+b%7E".
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_')
      out += static_cast<char>(c);
    else if (c == ' ')
      out += '+';
    else
      append_escaped(out, c);
  }
  return out;
}

std::string form_encode_pairs(const std::vector<Pair>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    out += form_encode(name);
    out += '=';
    out += form_encode(value);
  }
  return out;
}

std::vector<Pair> form_decode_pairs(std::string_view text) {
  std::vector<Pair> out;
  std::size_t start = 0;
  // Empty items are dropped, so "a=1&&b" gives two pairs. An item without '=' gets an empty value.
  while (start <= text.size()) {
    std::size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view item = text.substr(start, end - start);
    if (!item.empty()) {
      const std::size_t eq = item.find('=');
      if (eq == std::string_view::npos) {
        out.emplace_back(percent_decode(item, true), "");
      } else {
        out.emplace_back(percent_decode(item.substr(0, eq), true), percent_decode(item.substr(eq + 1), true));
      }
    }
    start = end + 1;
  }
  return out;
}

std::string sanitize_utf8(std::string_view bytes) { return text::sanitize_utf8(bytes); }

// Finds the longest prefix whose escaped size fits in max_escaped. It stops before a UTF-8
// sequence rather than inside one.
std::size_t json_escaped_prefix_length(std::string_view bytes, std::uint64_t max_escaped) {
  std::uint64_t size = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    // A run of plain ASCII costs a byte a byte.
    if (const std::size_t run = text::json_plain_run(bytes, i)) {
      // Each byte of a plain run costs one, so a run may be cut anywhere.
      const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(run, max_escaped - size));
      size += taken;
      i += taken;
      if (taken < run) break;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    std::size_t len = 1;
    std::uint64_t cost = 0;
    if (c < 0x80) {
      cost = json_escaped_weight(c);
    } else {
      len = utf8_sequence_length(bytes, i);
      // A byte that starts no valid sequence is counted as three bytes and stepped over alone.
      cost = len == 0 ? 3 : len;
      if (len == 0) len = 1;
    }
    if (size + cost > max_escaped) break;
    size += cost;
    i += len;
  }
  return i;
}

// Plain runs cost one per byte; every other byte costs its own json_escaped_weight.
std::uint64_t json_least_escaped_size(std::string_view bytes) {
  std::uint64_t size = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t run = text::json_plain_run(bytes, i);
    size += run;
    i += run;
    if (i < bytes.size()) size += json_escaped_weight(static_cast<unsigned char>(bytes[i++]));
  }
  return size;
}

std::optional<DataUrl> parse_data_url(std::string_view text) {
  constexpr std::string_view kScheme = "data:";
  // The scheme is matched case-insensitively.
  if (text.size() < kScheme.size() || !iequals(text.substr(0, kScheme.size()), kScheme)) {
    return std::nullopt;
  }
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view meta = text.substr(kScheme.size(), comma - kScheme.size());
  const std::string_view data = text.substr(comma + 1);
  constexpr std::string_view kBase64 = ";base64";
  bool is_base64 = false;
  // A trailing ";base64" in the metadata marks the data as base64 and is not part of the media
  // type.
  if (meta.size() >= kBase64.size() && iequals(meta.substr(meta.size() - kBase64.size()), kBase64)) {
    is_base64 = true;
    meta.remove_suffix(kBase64.size());
  }
  DataUrl out;
  out.media_type = trim(meta);
  if (is_base64) {
    // Percent escapes are undone first; base64 that does not read makes the whole URL invalid.
    auto bytes = base64_decode(percent_decode(data, false));
    if (!bytes) return std::nullopt;
    out.bytes = std::move(*bytes);
  } else {
    // plus_as_space is false, so '+' stays literal in data URLs.
    out.bytes = percent_decode(data, false);
  }
  return out;
}

std::string to_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trim(std::string_view text) {
  // Only space, tab, CR and LF are trimmed.
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace quillon::outgoing
