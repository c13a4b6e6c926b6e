/*
 * Works out a download's file name. It reads filename* or filename from a Content-Disposition
 * value and falls back to the URL's last path segment. It then strips paths, control and reserved
 * characters, and device names, and writes the result back as an attachment header with an ASCII
 * form and, when needed, a UTF-8 form.
 */
#include "download_name.hpp"

#include <array>
#include <cctype>

#include "codec.hpp"
#include "url.hpp"

namespace quillon::outgoing {
namespace {

constexpr std::size_t kMaxNameBytes = 200;

// The value of parameter `name` (without case) of a header such as
// `attachment; filename="a;b.txt"`; quoted values may hold ";".
std::string parameter(std::string_view header, std::string_view name) {
  // Scanning starts after the first ';', so the disposition type is never read as a parameter.
  // Each pass reads one key and then either an unquoted value up to the next ';' or a quoted one,
  // in which a backslash takes the next character literally. Example: `attachment;
  // filename="a;b.txt"` with name "filename" gives a;b.txt. A key without '=' is skipped. A last
  // key with neither '=' nor ';' after it ends the search with "".
  std::size_t i = header.find(';');
  while (i != std::string_view::npos && i < header.size()) {
    ++i;  // past ';'
    const std::size_t key_end = header.find_first_of("=;", i);
    const std::string key =
        trim(header.substr(i, key_end == std::string_view::npos ? std::string_view::npos : key_end - i));
    if (key_end == std::string_view::npos) return {};
    i = key_end;
    if (header[i] == ';') continue;
    ++i;  // past '='
    while (i < header.size() && (header[i] == ' ' || header[i] == '\t')) ++i;
    std::string value;
    if (i < header.size() && header[i] == '"') {
      for (++i; i < header.size() && header[i] != '"'; ++i) {
        if (header[i] == '\\' && i + 1 < header.size()) ++i;
        value += header[i];
      }
      // Anything between the closing quote and the next ';' is ignored.
      i = header.find(';', i);
    } else {
      const std::size_t end = header.find(';', i);
      value = trim(header.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
      i = end;
    }
    // The first matching key wins, and later duplicates are never read.
    if (iequals(key, name)) return value;
  }
  return {};
}

bool is_reserved_device_name(std::string_view name) {
  // Only the part before the first dot is compared, so "con.txt" and "COM1.tar.gz" both count as
  // reserved.
  const std::string stem = to_lower(name.substr(0, name.find('.')));
  static constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
  for (auto n : kPlain) {
    if (stem == n) return true;
  }
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

std::string file_name_from_disposition(std::string_view header) {
  const std::string extended = parameter(header, "filename*");
  // Only a UTF-8 charset is accepted. For any other charset, or when decoding gives invalid UTF-8,
  // the plain filename parameter is used. Example: UTF-8''na%C3%AFve.txt gives naïve.txt.
  if (!extended.empty()) {
    // charset'language'percent-encoded
    const std::size_t first = extended.find('\'');
    const std::size_t second = first == std::string::npos ? std::string::npos : extended.find('\'', first + 1);
    if (second != std::string::npos) {
      std::string decoded = percent_decode(std::string_view(extended).substr(second + 1), false);
      if (iequals(extended.substr(0, first), "utf-8") && is_valid_utf8(decoded)) return decoded;
    }
  }
  return parameter(header, "filename");
}

std::string clean_file_name(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string out;
  // sanitize_utf8 runs first, so bytes of 0x80 and above form whole characters and are kept. Only
  // ASCII control and reserved characters become '_'.
  for (char ch : sanitize_utf8(name)) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || std::string_view("<>:\"/\\|?*;").find(ch) != std::string_view::npos) {
      out += '_';
    } else {
      out += ch;
    }
  }
  std::string trimmed = trim(out);
  while (!trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == ' ')) trimmed.pop_back();
  while (!trimmed.empty() && (trimmed.front() == '.' || trimmed.front() == ' ')) trimmed.erase(0, 1);
  // The cut at 200 bytes falls on a character boundary, so a multibyte character is never split.
  if (trimmed.size() > kMaxNameBytes) trimmed.resize(utf8_prefix_length(trimmed, kMaxNameBytes));
  // Example: "nul.txt" becomes "_nul.txt".
  if (!trimmed.empty() && is_reserved_device_name(trimmed)) trimmed.insert(0, "_");
  return trimmed;
}

std::string attachment_disposition(std::string_view clean_name) {
  std::string plain;
  bool ascii = true;
  // Builds the ASCII fallback. Each non-ASCII character becomes one '_': lead bytes are counted
  // and continuation bytes (10xxxxxx) are skipped. ' and % also become '_'. A name with any
  // non-ASCII byte additionally gets filename* carrying its exact bytes percent-encoded.
  for (std::size_t i = 0; i < clean_name.size(); ++i) {
    const auto c = static_cast<unsigned char>(clean_name[i]);
    if (c >= 0x80) {
      ascii = false;
      // One "_" per character, not per byte.
      if ((c & 0xC0) != 0x80) plain += '_';
    } else if (c == '\'' || c == '%') {
      plain += '_';
    } else {
      plain += static_cast<char>(c);
    }
  }
  std::string out = "attachment; filename=\"" + plain + "\"";
  if (!ascii) out += "; filename*=UTF-8''" + percent_encode(clean_name);
  return out;
}

std::string download_file_name(std::string_view target_disposition, std::string_view url) {
  std::string name = clean_file_name(file_name_from_disposition(target_disposition));
  if (name.empty()) {
    if (auto parsed = parse_url(url)) name = clean_file_name(last_path_segment(*parsed));
  }
  // The result is never empty.
  return name.empty() ? "response" : name;
}

}  // namespace quillon::outgoing
