/*
 * Helpers over an ordered header list. They provide the token and line-break checks run before
 * headers go on the wire, lookup, replacement and removal with names compared without case, a JSON
 * view that merges repeated names, and a parser for a logged header block.
 */
#include "headers.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "codec.hpp"

namespace quillon::outgoing {

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
  });
}

// The explicit length 3 keeps the NUL in the set; built from the literal alone, the view would
// stop at it.
bool has_line_break_or_nul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

const Header* find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (iequals(h.name, name)) return &h;
  }
  return nullptr;
}

// The first match is overwritten in place and takes the new spelling, and every later match is
// removed. Example: [x-a:1, Y:2, X-A:3] with set_header("X-A", "9") gives [X-A:9, Y:2].
void set_header(HeaderList& headers, std::string name, std::string value) {
  auto first = std::find_if(headers.begin(), headers.end(), [&](const Header& h) { return iequals(h.name, name); });
  if (first == headers.end()) {
    headers.push_back({std::move(name), std::move(value)});
    return;
  }
  *first = {std::move(name), std::move(value)};
  const std::string kept = first->name;
  const auto index = first - headers.begin();
  headers.erase(std::remove_if(headers.begin() + index + 1, headers.end(),
                               [&](const Header& h) { return iequals(h.name, kept); }),
                headers.end());
}

void remove_header(HeaderList& headers, std::string_view name) {
  headers.erase(std::remove_if(headers.begin(), headers.end(), [&](const Header& h) { return iequals(h.name, name); }),
                headers.end());
}

Json join_headers(const HeaderList& headers) {
  Json out = Json::object();
  std::vector<std::pair<std::string, std::string>> seen;  // lowered, first spelling
  for (const auto& h : headers) {
    std::string key = to_lower(h.name);
    auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == key; });
    if (it == seen.end()) {
      seen.emplace_back(std::move(key), h.name);
      out[h.name] = h.value;
    } else {
      // Joined under the first spelling: [Set-X:a, set-x:b] becomes {"Set-X": "a, b"}.
      auto& slot = out[it->second];
      slot = slot.get<std::string>() + ", " + h.value;
    }
  }
  return out;
}

// The first line is always dropped as the request line. Parsing stops at the first empty line,
// lines without ':' are skipped, and both LF and CRLF endings are accepted.
HeaderList parse_header_block(std::string_view block) {
  HeaderList out;
  bool first = true;
  while (!block.empty()) {
    std::size_t end = block.find('\n');
    std::string_view line = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view() : block.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      first = false;
      continue;
    }
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    out.push_back({std::string(line.substr(0, colon)), trim(line.substr(colon + 1))});
  }
  return out;
}

}  // namespace quillon::outgoing
